/*
 * Feeds batches of JSON command lines to the application and compares the reply lines with exact
 * text, then looks at the files the commands left on disk. Everything happens below the fixture's
 * dir_, with settings in dir_/settings and application data in dir_/data. Commands in one run()
 * share the stored settings, so a later reply shows what an earlier command changed, and their
 * order within a batch matters. Where a command has to be refused, the tests check the error text,
 * and for some also that no file was written.
 */
#include "bodies_invoke.hpp"

namespace fs = std::filesystem;

TEST_F(InvokeFixture, SettingsFileAndConfigCommands) {
  // The only update in this batch is refused for its arguments, so the file read below shows that
  // defaults reach the disk without any successful update.
  std::string out = run(
      "{\"cmd\":\"get_global_config\",\"args\":{}}\n"
      "{\"cmd\":\"update_global_config\",\"args\":{\"newConfig\":{}}}\n");
  EXPECT_NE(out.find("{\"ok\":{\"last_project_path\":null,\"recent_projects\":[],\"theme\":\"ink-quill\""), std::string::npos);
  EXPECT_NE(out.find("{\"err\":\"invalid args `newConfig` for command `update_global_config`: missing field `theme`\"}"),
            std::string::npos)
      << out;
  std::string file = slurp(dir_ / "settings/config.json");
  // Searching from index 2 passes over the newline at index 1, right after the brace, so the
  // substring is the first two lines and pins the two-space indent.
  EXPECT_EQ(file.substr(0, file.find('\n', 2) + 1), "{\n  \"last_project_path\": null,\n");
  EXPECT_NE(file.back(), '\n');

  // ui_zoom 2 is written back as 2.0; the recent list and dictionary stay as stored.
  out = run(
      "{\"cmd\":\"add_to_dictionary\",\"args\":{\"word\":\" colour \"}}\n"
      "{\"cmd\":\"update_global_config\",\"args\":{\"newConfig\":{\"theme\":\"t\",\"editor_font\":\"f\","
      "\"drag_threshold\":6,\"autosave_interval_ms\":300,\"ui_zoom\":2,\"custom_dictionary\":[]}}}\n"
      "{\"cmd\":\"get_global_config\",\"args\":{}}\n");
  EXPECT_NE(out.find("\"ui_zoom\":2.0"), std::string::npos) << out;
  // The update sent an empty custom_dictionary, yet the word added before it survives, trimmed of
  // its blanks: an update cannot clear the dictionary.
  EXPECT_NE(out.find("\"custom_dictionary\":[\"colour\"]"), std::string::npos) << out;
  // The file has a space after the colon and the replies have none, hence the two spellings of the
  // search text.
  EXPECT_NE(slurp(dir_ / "settings/config.json").find("\"ui_zoom\": 2.0"), std::string::npos);
}

TEST_F(InvokeFixture, EmptySettingsFileIsMovedAside) {
  // An ofstream creates no folders, so settings/ must exist first. The temporary stream closes at
  // the end of its statement, which leaves a finished file of zero bytes before run().
  fs::create_directories(dir_ / "settings");
  std::ofstream(dir_ / "settings/config.json") << "";
  std::string out = run("{\"cmd\":\"get_global_config\",\"args\":{}}\n");
  EXPECT_NE(out.find("\"theme\":\"ink-quill\""), std::string::npos);
  bool moved = false;
  for (const auto& e : fs::directory_iterator(dir_ / "settings")) {
    std::string n = e.path().filename().string();
    // rfind at position 0 is a starts-with test. The prefix has 15 characters, so a size above 20
    // asks for at least six more after it.
    if (n.rfind("config.corrupt.", 0) == 0 && n.size() > 20) moved = true;
  }
  EXPECT_TRUE(moved);
  EXPECT_FALSE(fs::exists(dir_ / "settings/config.json")) << "defaults are not saved over it";
}

TEST_F(InvokeFixture, DictionaryAndWordLists) {
  // The byte 0xFF never occurs in UTF-8. The reply must be valid text, so it carries U+FFFD (EF BF
  // BD) in that place instead of failing the read.
  std::ofstream(dir_ / "words.txt") << "alpha\nbeta\xff\n";
  // In a list, blanks are skipped and repeats dropped in first-seen order: b, blank, a, b, a
  // becomes b, a. A single blank word is an error instead. Removing a then leaves b.
  std::string out = run(
      "{\"cmd\":\"add_words_to_dictionary\",\"args\":{\"words\":[\"b\",\" \",\"a\",\"b\",\"a\"]}}\n"
      "{\"cmd\":\"add_to_dictionary\",\"args\":{\"word\":\"   \"}}\n"
      "{\"cmd\":\"remove_words_from_dictionary\",\"args\":{\"words\":[\"a\"]}}\n"
      "{\"cmd\":\"read_dictionary_file\",\"args\":{\"path\":\"" + (dir_ / "words.txt").string() + "\"}}\n"
      "{\"cmd\":\"write_dictionary_file\",\"args\":{\"path\":\"" + (dir_ / "out.TXT").string() + "\",\"contents\":\"x\"}}\n"
      "{\"cmd\":\"write_dictionary_file\",\"args\":{\"path\":\"" + (dir_ / "out.json").string() + "\",\"contents\":\"x\"}}\n"
      "{\"cmd\":\"write_dictionary_file\",\"args\":{\"path\":\"" + (dir_ / "x.\xC3\x89X").string() + "\",\"contents\":\"x\"}}\n");
  // The extension is compared without regard to case, so out.TXT is accepted. The last refusal
  // shows É (C3 89) as é (C3 A9): lowercasing reaches beyond ASCII.
  EXPECT_EQ(out,
            "{\"ok\":[\"b\",\"a\"]}\n"
            "{\"err\":\"Cannot add an empty word to the dictionary\"}\n"
            "{\"ok\":[\"b\"]}\n"
            "{\"ok\":\"alpha\\nbeta\xEF\xBF\xBD\\n\"}\n"
            "{\"ok\":null}\n"
            "{\"err\":\"A dictionary is saved as a plain word list \xE2\x80\x94 .txt or .dic, not .json.\"}\n"
            "{\"err\":\"A dictionary is saved as a plain word list \xE2\x80\x94 .txt or .dic, not .\xC3\xA9x.\"}\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x.\xC3\x89X"));
}

TEST_F(InvokeFixture, ThemeFilesThroughCommands) {
  std::string theme = "{\"id\":\"i\",\"name\":\"N\",\"seed\":\"#112233\",\"mode\":\"dark\"}";
  std::string path = (dir_ / "t.parveltheme").string();
  // The export must come first, as the import reads the file it wrote. The reply has to match the
  // theme text byte for byte, field order included.
  std::string out = run("{\"cmd\":\"export_custom_theme\",\"args\":{\"theme\":" + theme + ",\"destPath\":\"" + path +
                        "\"}}\n{\"cmd\":\"import_custom_theme\",\"args\":{\"path\":\"" + path + "\"}}\n");
  EXPECT_EQ(out, "{\"ok\":null}\n{\"ok\":" + theme + "}\n");

  // A folder opens as a stream that reads nothing: it is no empty file.
  out = run("{\"cmd\":\"import_custom_theme\",\"args\":{\"path\":\"" + dir_.string() + "\"}}\n");
  EXPECT_EQ(out, "{\"err\":\"Could not read theme file: Is a directory\"}\n");
}

TEST_F(InvokeFixture, FontCommandsRefuseUnsafeStems) {
  std::string out = run(
      "{\"cmd\":\"delete_custom_font\",\"args\":{\"stem\":\"../../x\"}}\n"
      "{\"cmd\":\"get_custom_fonts\",\"args\":{}}\n"
      "{\"cmd\":\"read_font_name_from_binary\",\"args\":{\"path\":\"/nonexistent.ttf\"}}\n");
  EXPECT_EQ(out,
            "{\"err\":\"Invalid font name: it must not contain a path separator or \\\"..\\\".\"}\n"
            "{\"ok\":[]}\n"
            "{\"err\":\"Cannot read file: No such file or directory\"}\n");
  // None of the three commands installs a font and the listing is empty, yet the folder exists
  // afterwards.
  EXPECT_TRUE(fs::is_directory(dir_ / "data/com.parvel.app/custom_fonts"));
}

TEST_F(InvokeFixture, AvailableFontsInTableOrder) {
  std::string out = run("{\"cmd\":\"get_available_fonts\",\"args\":{}}\n");
  // Positions in the reply stand for places in the list, which is not alphabetical. The ASSERT on
  // amiri matters because a missing id gives npos, the largest size_t, and crimson < amiri would
  // then hold for nothing.
  size_t crimson = out.find("\"id\":\"crimsonpro\""), amiri = out.find("\"id\":\"amiri\""),
         garamond = out.find("\"id\":\"ebgaramond\"");
  ASSERT_NE(amiri, std::string::npos) << out;
  EXPECT_LT(crimson, amiri);
  EXPECT_LT(amiri, garamond);
  EXPECT_NE(out.find("\"asset_url\":\"/fonts/lora-regular.ttf\""), std::string::npos);
}

TEST_F(InvokeFixture, AppDataDirIsTheDataHomeFolderOfTheApplication) {
  std::string out = run("{\"cmd\":\"get_app_data_dir\",\"args\":{}}\n");
  EXPECT_EQ(out, "{\"ok\":\"" + (dir_ / "data" / "com.parvel.app").string() + "\"}\n");
}
