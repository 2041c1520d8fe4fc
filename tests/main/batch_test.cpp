/*
 * Runs the command-line batch modes two ways: through a child process, to check exit status and
 * both output streams, and by calling the argument parsers directly, to check the values they
 * produce. A parser answers either filled-in arguments or a BatchExit that carries a status and
 * text, so the tests ask the variant which one it holds. Defaults depend on HOME, USERPROFILE,
 * TMPDIR and PATH, which ScopedEnv sets for one block at a time. The file chooser is replaced by a
 * small shell script in a temporary folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "foundation_support.hpp"
#include "main/app_main.hpp"
#include "main/batch/batch_args.hpp"
#include "main/batch/batch_modes.hpp"

using namespace parvel;
using namespace parvel::batch;
using namespace parvel::testing;

namespace {

ChildResult run_app(std::vector<std::string> args) {
  // Both insertions go to the front, so the second one ends up first: the child gets "app", then
  // the program path, then the given arguments.
  args.insert(args.begin(), "/usr/bin/parvel");
  args.insert(args.begin(), "app");
  return run_child(args);
}

const std::string kDesktopUnavailable = "The desktop application is not available in this build.\n";

std::string not_available(const std::string& sw) { return "The " + sw + " mode is not available in this build.\n"; }

// A folder holding one executable shell script named `name`.
fs::path fake_program(const TempDir& t, const std::string& name, const std::string& script) {
  // A second call with the same folder and name reuses the directory and overwrites the script,
  // which lets one test give the chooser several behaviours in turn.
  const fs::path bin = t.path() / "bin";
  fs::create_directories(bin);
  const fs::path p = bin / name;
  // The unnamed stream is destroyed at the end of this statement, so the script is written out and
  // closed before it is made executable and run.
  std::ofstream(p) << "#!/bin/sh\n" << script << "\n";
  ::chmod(p.c_str(), 0755);
  // Callers use this folder as the whole of PATH, so it is returned in place of the script's own
  // path.
  return bin;
}

}  // namespace

TEST(BatchSwitch, OnlyTheExactFirstArgumentSelectsAMode) {
  auto usage = run_app({"--export-project"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.err, "usage: --export-project <project.parvel> <out_dir> [target ...]\n");
  EXPECT_EQ(usage.out, "");

  // Near misses that must not select a mode: no argument at all, other letter case, a space before
  // or after, a value joined with "=", and the switch in second place.
  const std::vector<std::vector<std::string>> desktop = {
      {},
      {"--Export-Project"},
      {"--export-project "},
      {"--export-project=x.parvel"},
      {" --export-project"},
      {"x.parvel", "--export-project"},
      {"--new-window", "--seed-demo-project"},
  };
  for (const auto& args : desktop) {
    auto r = run_app(args);
    // The empty row has no args[0] to print, hence the test before indexing.
    EXPECT_EQ(r.status, 1) << (args.empty() ? "(none)" : args[0]);
    EXPECT_EQ(r.err, kDesktopUnavailable);
  }
}

TEST(BatchSwitch, EveryModeRunsItsOwnRunner) {
  // The table below has eight rows for seven switches, because --validate-epub is run both with
  // and without a path. A new switch needs a new count here and a row there.
  ASSERT_EQ(batch_switches().size(), 7u);
  TempDir t;
  ScopedEnv home("HOME", t.path().string());
  const fs::path bin = fake_program(t, "zenity", "echo /picked/Book.parvel");
  ScopedEnv path("PATH", bin.string());
  const std::vector<std::vector<std::string>> runs = {
      {"--validate-epub"},
      {"--validate-epub", "p.parvel"},
      {"--export-project", "p.parvel"},
      {"--build-kit-ebook"},
      {"--build-genre-kits", "kits", "out"},
      {"--seed-demo-project", (t.path() / "base").string()},
      {"--page-estimate-check", "p.parvel"},
      {"--seed-heading-fixture"},
  };
  // The row without a path gets one from the fake chooser, so it passes argument parsing and
  // reaches its runner like the others. The script still works with PATH cut down to one folder,
  // since echo is built into the shell.
  for (const auto& args : runs) {
    auto r = run_app(args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.err, not_available(args[0]));
    EXPECT_EQ(r.out, "");
  }
  // Nothing was created by the modes that are not built.
  EXPECT_FALSE(fs::exists(t.path() / "base"));
}

TEST(ExportProjectArgs, TargetsAndErrors) {
  using T = EpubTarget;
  // With no target words the four EPUB kinds are chosen. Named targets come back in a fixed order,
  // so "pdf kindle generic" gives Generic, then Kindle; a repeated word counts once, and an
  // unknown word is passed over as long as a known one is present.
  struct Case {
    std::vector<std::string> args;
    std::vector<T> epubs;
    bool docx, pdf, scenes;
  } cases[] = {
      {{"My Book.parvel"}, {T::Generic, T::Apple, T::Kindle, T::Kobo}, false, false, false},
      {{"b.parvel", "out"}, {T::Generic, T::Apple, T::Kindle, T::Kobo}, false, false, false},
      {{"b.parvel", "out", "pdf", "kindle", "generic"}, {T::Generic, T::Kindle}, false, true, false},
      {{"b.parvel", "out", "docx"}, {}, true, false, false},
      {{"b.parvel", "out", "kindle", "foo"}, {T::Kindle}, false, false, false},
      {{"b.parvel", "out", "kobo", "kobo", "scenes-on-new-page"}, {T::Kobo}, false, false, true},
  };
  for (const auto& c : cases) {
    auto parsed = parse_export_project_args(c.args);
    ASSERT_TRUE(std::holds_alternative<ExportProjectArgs>(parsed)) << c.args.size();
    const auto& a = std::get<ExportProjectArgs>(parsed);
    EXPECT_EQ(a.project_path, c.args[0]);
    EXPECT_EQ(a.out_dir, c.args.size() >= 2 ? c.args[1] : ".");
    EXPECT_EQ(a.epub_targets, c.epubs);
    EXPECT_EQ(a.docx, c.docx);
    EXPECT_EQ(a.pdf, c.pdf);
    EXPECT_EQ(a.scenes_on_new_page, c.scenes);
  }

  // An option such as scenes-on-new-page is not a target, so on its own it is refused like an
  // unknown word. Target words are case-sensitive, and quotes and backslashes are escaped in the
  // message.
  struct Bad {
    std::vector<std::string> args;
    std::string err;
  } bad[] = {
      {{}, "usage: --export-project <project.parvel> <out_dir> [target ...]\n"},
      {{"b.parvel", "out", "Kindle"}, "no known target in [\"Kindle\"]; known: generic apple kindle kobo pdf docx\n"},
      {{"b.parvel", "out", "scenes-on-new-page"},
       "no known target in [\"scenes-on-new-page\"]; known: generic apple kindle kobo pdf docx\n"},
      {{"b.parvel", "out", "a\"b", "c\\d"},
       "no known target in [\"a\\\"b\", \"c\\\\d\"]; known: generic apple kindle kobo pdf docx\n"},
  };
  for (const auto& b : bad) {
    auto parsed = parse_export_project_args(b.args);
    ASSERT_TRUE(std::holds_alternative<BatchExit>(parsed));
    const auto& e = std::get<BatchExit>(parsed);
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(e.err, b.err);
    EXPECT_EQ(e.out, "");
  }
  EXPECT_EQ(debug_word_list({"tab\there", "nl\n", "\x01"}), "[\"tab\\there\", \"nl\\n\", \"\\u{1}\"]");
}

TEST(ValidateEpubArgs, DefaultsAndTheFileChooser) {
  TempDir t;
  ScopedEnv home("HOME", t.path().string());
  // With this unset and HOME in the temporary folder, the default output folder is Downloads below
  // it, whatever the machine's own settings are.
  ScopedEnv cfg("XDG_CONFIG_HOME", std::nullopt);
  {
    auto parsed = parse_validate_epub_args({"/p/My Book.parvel"});
    const auto& a = std::get<ValidateEpubArgs>(parsed);
    EXPECT_EQ(a.project_path, "/p/My Book.parvel");
    EXPECT_EQ(a.out_dir, (t.path() / "Downloads").string());
    EXPECT_EQ(a.title, "My Book");
    EXPECT_EQ(a.author, "Validation Export");
  }
  {
    // A path ending in ".." has no file stem to take a title from. A given title is used as it is,
    // and without one the title becomes "Untitled"; arguments after the fourth are ignored.
    auto parsed = parse_validate_epub_args({"/p/..", "out", "T", "A", "ignored"});
    const auto& a = std::get<ValidateEpubArgs>(parsed);
    EXPECT_EQ(a.out_dir, "out");
    EXPECT_EQ(a.title, "T");
    EXPECT_EQ(a.author, "A");
    EXPECT_EQ(std::get<ValidateEpubArgs>(parse_validate_epub_args({"/p/.."})).title, "Untitled");
  }
  {
    // The chooser's answer is trimmed and becomes the project path.
    const fs::path bin = fake_program(t, "zenity", "printf '  /picked/Saga.parvel \\n'");
    // The parser runs in this process, so the changed PATH applies to its own search for the
    // chooser.
    ScopedEnv path("PATH", bin.string());
    auto parsed = parse_validate_epub_args({});
    ASSERT_TRUE(std::holds_alternative<ValidateEpubArgs>(parsed));
    EXPECT_EQ(std::get<ValidateEpubArgs>(parsed).project_path, "/picked/Saga.parvel");
    EXPECT_EQ(std::get<ValidateEpubArgs>(parsed).title, "Saga");
  }
  {
    // Cancelled: status 0, nothing printed.
    const fs::path bin = fake_program(t, "zenity", "exit 1");
    ScopedEnv path("PATH", bin.string());
    auto r = run_app({"--validate-epub"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
  {
    // No chooser installed.
    ScopedEnv path("PATH", (t.path() / "empty").string());
    // The folder named in PATH is not created by this test, so the launch itself fails. That gives
    // status 1 and a hint, unlike a cancelled chooser, which gives 0.
    auto r = run_app({"--validate-epub"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "Failed to launch zenity: No such file or directory\n"
              "Install it with: sudo apt install zenity\n");
  }
}

TEST(PageEstimateArgs, UsageAndDefaults) {
  // This mode reports wrong usage with status 1, where --export-project uses 2.
  auto r = run_app({"--page-estimate-check"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Usage: --page-estimate-check <project.db> [out_dir]\n");

  ScopedEnv tmp("TMPDIR", "/var/tmp");
  auto a = std::get<PageEstimateArgs>(parse_page_estimate_args({"/b/Novel.parvel"}));
  EXPECT_EQ(a.out_dir, "/var/tmp");
  EXPECT_EQ(a.title, "Novel");
  auto b = std::get<PageEstimateArgs>(parse_page_estimate_args({"/b/Novel.parvel", "out", "x"}));
  EXPECT_EQ(b.out_dir, "out");
  // The byte 0xFF cannot occur in UTF-8, so the name yields no stem and the title falls back.
  EXPECT_EQ(std::get<PageEstimateArgs>(parse_page_estimate_args({"/b/\xff.db"})).title, "Untitled");
}

TEST(SeedAndKitArgs, FoldersFromArgumentsAndEnvironment) {
  const std::string demo = "Parvel Demo - The Cartographer's Daughter";
  {
    // USERPROFILE wins over HOME when both are set; the blocks below remove first one, then both,
    // which leads to "." as the base.
    ScopedEnv profile("USERPROFILE", "/users/writer");
    ScopedEnv home("HOME", "/home/other");
    auto a = parse_seed_demo_args({});
    EXPECT_EQ(a.project_file, fs::path("/users/writer/Documents") / demo / (demo + ".parvel"));
    auto b = parse_seed_demo_args({"/base", "second"});
    EXPECT_EQ(b.project_folder, fs::path("/base") / demo);
    // An empty base that was given counts as given: the folder name stands alone and the
    // environment is not asked.
    auto e = parse_seed_demo_args({""});
    EXPECT_EQ(e.project_folder, fs::path(demo));
  }
  {
    ScopedEnv profile("USERPROFILE", std::nullopt);
    ScopedEnv home("HOME", "/home/w");
    EXPECT_EQ(parse_seed_demo_args({}).project_folder, fs::path("/home/w/Documents") / demo);
  }
  {
    ScopedEnv profile("USERPROFILE", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    EXPECT_EQ(parse_seed_demo_args({}).project_folder, fs::path(".") / demo);
  }

  auto h = parse_heading_fixture_args({});
  EXPECT_EQ(h.project_file, fs::path("./Heading Levels Fixture/Heading Levels Fixture.parvel"));
  EXPECT_EQ(parse_heading_fixture_args({"/b", "x"}).project_folder, fs::path("/b/Heading Levels Fixture"));

  auto k0 = parse_genre_kits_args({});
  EXPECT_EQ(k0.kits_root, fs::path("docs/affiliate-bonus/kits"));
  EXPECT_EQ(k0.out_dir, fs::path("docs/affiliate-bonus/kits/build"));
  // With only the first folder given, the output goes to "build" inside it, not inside the default
  // folder.
  EXPECT_EQ(parse_genre_kits_args({"kits"}).out_dir, fs::path("kits/build"));
  EXPECT_EQ(parse_genre_kits_args({"kits", "out", "extra"}).out_dir, fs::path("out"));

  auto e0 = parse_kit_ebook_args({});
  EXPECT_EQ(e0.source_dir, fs::path("docs/affiliate-bonus/ebook"));
  EXPECT_EQ(e0.out_dir, fs::path("docs/affiliate-bonus/ebook/build"));
  EXPECT_EQ(parse_kit_ebook_args({"src", "o"}).out_dir, fs::path("o"));
}

TEST(FileStem, Cases) {
  // Only the last extension is cut, so x.tar.gz gives x.tar, and a name that merely starts with a
  // dot is kept whole. A trailing "/" or "/." is dropped first; the root, "..", an empty path and
  // bytes that are not UTF-8 have no stem.
  struct Case {
    const char* path;
    std::optional<std::string> stem;
  } cases[] = {
      {"My Book.parvel", "My Book"},  {"/a/b/Novel.parvel", "Novel"}, {".parvel", ".parvel"},
      {"/a/x.tar.gz", "x.tar"},       {"/a/dir/", "dir"},             {"/a/f.parvel/.", "f"},
      {"/", std::nullopt},            {"", std::nullopt},             {"/a/..", std::nullopt},
      {"/a/\xff.parvel", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(file_stem_text(c.path), c.stem) << c.path;
}

// The switch without a project makes the program print its usage text, so there is a real write to
// the broken stream, and the status must still be that of the usage error.
TEST(BatchSwitch, OutputToAClosedPipeDoesNotEndTheProgram) {
  // standard error leads to a closed pipe
  auto r = run_child({"app-closed-stderr", "parvel", "--export-project"});
  EXPECT_EQ(r.status, 2);  // not killed by SIGPIPE (128 + 13)
}
