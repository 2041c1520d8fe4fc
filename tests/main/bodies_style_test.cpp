#include "bodies_invoke.hpp"

TEST_F(InvokeFixture, BookStyleRoundTripAndPresets) {
  std::string project = (dir_ / "Book/Book.parvel").string();
  std::string first = run("{\"cmd\":\"get_project_style\",\"args\":{}}\n", "'" + project + "'");
  ASSERT_EQ(first.rfind("{\"ok\":{\"body_font\":\"ebgaramond\",\"body_size_pt\":11.0,", 0), 0u) << first;
  std::string style = first.substr(6, first.size() - 6 - 2);  // the object inside {"ok":...}\n
  std::string changed = style;
  changed.replace(changed.find("\"body_size_pt\":11.0"), 19, "\"body_size_pt\":12.5");
  std::string out = run("{\"cmd\":\"save_project_style\",\"args\":{\"config\":" + changed +
                            "}}\n{\"cmd\":\"get_project_style\",\"args\":{}}\n"
                            "{\"cmd\":\"create_style_preset\",\"args\":{\"name\":\"Mine\",\"config\":" + changed + "}}\n"
                            "{\"cmd\":\"get_style_presets\",\"args\":{}}\n"
                            "{\"cmd\":\"export_style_preset\",\"args\":{\"id\":\"none\",\"destPath\":\"x.zip\"}}\n"
                            "{\"cmd\":\"create_style_preset\",\"args\":{\"name\":\"Empty\",\"config\":{}}}\n",
                        "'" + project + "'");
  EXPECT_EQ(out.rfind("{\"ok\":null}\n{\"ok\":{\"body_font\":\"ebgaramond\",\"body_size_pt\":12.5,", 0), 0u) << out;
  EXPECT_NE(out.find("\"name\":\"Mine\""), std::string::npos);
  EXPECT_NE(out.find("{\"err\":\"Preset not found.\"}"), std::string::npos);
  EXPECT_NE(out.find("{\"err\":\"invalid args `config` for command `create_style_preset`: missing field `body_font`\"}"),
            std::string::npos);
}

TEST_F(InvokeFixture, AStyleValueTheRecordCannotHoldIsRefusedNotLost) {
  // 1e39 reads as an infinite size, which the writer can only write as null.
  std::string project = (dir_ / "Book/Book.parvel").string();
  std::string first = run("{\"cmd\":\"get_project_style\",\"args\":{}}\n", "'" + project + "'");
  std::string style = first.substr(6, first.size() - 6 - 2);
  std::string huge = style;
  huge.replace(huge.find("\"body_size_pt\":11.0"), 19, "\"body_size_pt\":1e39");
  std::string out = run("{\"cmd\":\"save_project_style\",\"args\":{\"config\":" + huge + "}}\n"
                        "{\"cmd\":\"create_style_preset\",\"args\":{\"name\":\"Huge\",\"config\":" + huge + "}}\n"
                        "{\"cmd\":\"get_project_style\",\"args\":{}}\n"
                        "{\"cmd\":\"get_style_presets\",\"args\":{}}\n",
                        "'" + project + "'");
  std::stringstream lines(out);
  std::string saved, preset, now, presets;
  std::getline(lines, saved);
  std::getline(lines, preset);
  std::getline(lines, now);
  std::getline(lines, presets);
  EXPECT_EQ(saved.rfind("{\"err\":\"invalid type: null, expected f32", 0), 0u) << "the reader's own message: " << saved;
  EXPECT_EQ(preset, saved);
  EXPECT_EQ(now + "\n", first) << "the stored style is unchanged";
  EXPECT_EQ(presets, "{\"ok\":[]}");
}
