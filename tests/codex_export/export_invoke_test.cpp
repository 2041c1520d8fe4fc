// The codex and timeline export commands through parvel-invoke, on a project
// made with create_project: the project root the commands set, the files they
// write, and the texts of their failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "../main/bodies_invoke.hpp"
#include "export_support.hpp"

namespace {

namespace fs = std::filesystem;

// Spells a binary string as a JSON array of numbers, the form the "png" argument takes here. The
// cast to uint8_t keeps high bytes positive: "\x89P" becomes [137,80], while a signed char would
// print -119 for the first. An empty string gives [].
std::string byte_array(const std::string& bytes) {
  std::string out = "[";
  for (size_t i = 0; i < bytes.size(); ++i) out += (i ? "," : "") + std::to_string(uint8_t(bytes[i]));
  return out + "]";
}

// Each test joins requests into one string, passes it to run() and reads replies() by index. The
// two paths are only names at first; the project behind them appears once the request from
// open_project() has been run.
class ExportInvoke : public InvokeFixture {
 protected:
  void SetUp() override {
    InvokeFixture::SetUp();
    fs::create_directories(dir_ / "books");
    fs::create_directories(dir_ / "out");
    project_ = dir_ / "books" / "Saga" / "Saga.parvel";
    assets_ = dir_ / "books" / "Saga" / ".parvel-assets";
  }
  // Only builds the text of a create_project request. Nothing happens until a test passes it to
  // run(), and a later run that needs the project sends open_project itself.
  std::string open_project() {
    return cmd("create_project", "{\"name\":\"Saga\",\"parentDir\":" + q(dir_ / "books") + "}");
  }
  fs::path project_, assets_;
};

TEST_F(ExportInvoke, CodexWordAndMarkdownUseTheOpenProjectsPictures) {
  auto created = replies(run(open_project()));
  ASSERT_EQ(created.size(), 1u);
  // The picture is put in place between the two runs, so that the exports can find it by its bare
  // file name.
  fs::create_directories(assets_);
  ASSERT_TRUE(parvel::platform::write_file(assets_ / "ada.png", parvel::test_support::grey_png(400, 800)).ok());
  // The project_root given here is a decoy that doesn't exist. The pictures still turn up in both
  // files, which shows that the root comes from the open project and not from the argument.
  const std::string book = "{\"title\":\"Saga\",\"project_root\":\"/nowhere\",\"entries\":[{\"name\":\"Ada\","
                           "\"portrait\":\"ada.png\",\"gallery\":[\"ada.png\"]}]}";
  const fs::path docx = dir_ / "out" / "codex.docx";
  const fs::path md = dir_ / "out" / "Codex export.md";
  // Opening the project has to come first in the batch, as the two exports after it take their
  // picture folder from it.
  auto out = replies(run(cmd("open_project", "{\"path\":" + q(project_) + "}") +
                         cmd("export_codex_docx", "{\"outputPath\":" + q(docx) + ",\"book\":" + book + "}") +
                         cmd("export_codex_markdown", "{\"outputPath\":" + q(md) + ",\"book\":" + book + "}")));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1], "{\"ok\":null}") << out[1];
  EXPECT_EQ(out[2], "{\"ok\":null}") << out[2];
  auto document = parvel::test_support::zip_part(parvel::test_support::slurp(docx), "word/document.xml");
  // Word measures in EMU, 914400 to the inch, so this is 0.7 by 1.4 inches: the same 1:2 shape as
  // the 400 x 800 picture.
  EXPECT_NE(document.find("<wp:extent cx=\"640080\" cy=\"1280160\" />"), std::string::npos);
  // The picture folder is named after the Markdown file's stem plus " images". That name has
  // spaces, so the links need angle brackets. Portrait and gallery share one copied file.
  EXPECT_EQ(parvel::test_support::slurp(md),
            "# Ada\n\n![Ada](<Codex export images/ada.png>)\n\n## Gallery\n\n![Ada](<Codex export images/ada.png>)\n");
  EXPECT_TRUE(fs::is_regular_file(dir_ / "out" / "Codex export images" / "ada.png"));
}

TEST_F(ExportInvoke, ProjectInMemoryExportsWithoutPicturesAndBadArgumentsWriteNothing) {
  const fs::path md = dir_ / "out" / "Story Codex.md";
  // This time project_root is a real folder, but no project is opened in the run, so the portrait
  // is dropped without an error.
  const std::string book = "{\"title\":\"Saga\",\"project_root\":" + q(dir_ / "books") +
                           ",\"entries\":[{\"name\":\"Ada\",\"portrait\":\"ada.png\"}]}";
  auto out = replies(run(
      cmd("export_codex_markdown", "{\"outputPath\":" + q(md) + ",\"book\":" + book + "}") +
      cmd("export_codex_docx", "{\"outputPath\":" + q(dir_ / "out" / "x.docx") + ",\"book\":{\"title\":1,\"entries\":[]}}") +
      cmd("export_codex_docx", "{\"outputPath\":" + q(dir_ / "no" / "such" / "x.docx") + ",\"book\":{\"title\":\"S\",\"entries\":[]}}")));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(parvel::test_support::slurp(md), "# Ada\n");
  EXPECT_FALSE(fs::exists(dir_ / "out" / "Story Codex images"));
  // The numeric title is refused on its type before any file is created, hence no x.docx.
  EXPECT_NE(out[1].find("invalid type: "), std::string::npos) << out[1];
  EXPECT_FALSE(fs::exists(dir_ / "out" / "x.docx"));
  // The exporter doesn't create missing parent folders. Just the fixed start of the message is
  // checked, and the cause after it is left open.
  EXPECT_NE(out[2].find("Could not save the document: "), std::string::npos) << out[2];
}

TEST_F(ExportInvoke, TimelineFilesAndAFailedExportKeepsTheEarlierFile) {
  const std::string png = parvel::test_support::grey_png(960, 480);
  const fs::path pdf = dir_ / "out" / "timeline.pdf";
  const fs::path image = dir_ / "out" / "timeline.png";
  const fs::path outline = dir_ / "out" / "outline.docx";
  // The fourth request aims at the same path as the first, with three bytes that are no picture,
  // so it fails while a good PDF is already there.
  auto out = replies(run(
      cmd("export_timeline_pdf", "{\"outputPath\":" + q(pdf) + ",\"png\":" + byte_array(png) +
                                     ",\"spec\":{\"paper\":\"fit\",\"landscape\":true,\"margin_mm\":10}}") +
      cmd("export_timeline_png", "{\"outputPath\":" + q(image) + ",\"png\":[1,2,3]}") +
      cmd("export_timeline_outline_docx", "{\"outputPath\":" + q(outline) +
                                              ",\"outline\":{\"title\":\"T\",\"subtitle\":\"\",\"plotlines\":[]}}") +
      cmd("export_timeline_pdf", "{\"outputPath\":" + q(pdf) + ",\"png\":[1,2,3],\"spec\":{\"paper\":\"a4\","
                                     "\"landscape\":false,\"margin_mm\":0}}")));
  ASSERT_EQ(out.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], "{\"ok\":null}") << out[i];
  // The PNG command stores the bytes as they come, without decoding them; the same three bytes are
  // an error for the PDF command.
  EXPECT_EQ(parvel::test_support::slurp(image), std::string("\x01\x02\x03"));
  EXPECT_NE(out[3].find("Could not read the exported image: "), std::string::npos) << out[3];
  // 960 px at 96 to the inch is 254 mm, and two 10 mm margins make 274 mm, or 776.69 points. The
  // failed request asked for A4, so this width can only be the first file's.
  EXPECT_NE(parvel::test_support::shell_output("pdfinfo '" + pdf.string() + "'").find("776.69"),
            std::string::npos)
      << "the earlier PDF is still whole";
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_ / "out")) names.push_back(e.path().filename().string());
  // A directory is listed in no set order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"outline.docx", "timeline.pdf", "timeline.png"}))
      << "no temporary file left behind";
}

TEST_F(ExportInvoke, CodexPdfRunsOnTheBlockingPool) {
  const fs::path pdf = dir_ / "out" / "codex.pdf";
  auto out = replies(run(
      cmd("export_codex_pdf", "{\"outputPath\":" + q(pdf) + ",\"book\":{\"title\":\"Saga\",\"front_matter\":true,"
                              "\"entries\":[{\"name\":\"Ada\",\"appears_in\":[{\"name\":\"One\",\"count\":2},"
                              "{\"name\":\"Two\",\"count\":3}]}]}}") +
      cmd("export_codex_pdf", "{\"outputPath\":" + q(dir_ / "missing" / "codex.pdf") +
                              ",\"book\":{\"title\":\"Saga\",\"entries\":[]}}")));
  ASSERT_EQ(out.size(), 2u);  // in the order the tasks end
  // Either task may end first. Sorting the replies puts the failure ahead of the success whatever
  // the order was.
  std::sort(out.begin(), out.end());
  EXPECT_NE(out[0].find("Could not save the PDF: "), std::string::npos) << out[0];
  EXPECT_EQ(out[1], "{\"ok\":null}") << out[1];
  const std::string info = parvel::test_support::shell_output("pdfinfo '" + pdf.string() + "'");
  EXPECT_NE(info.find("Saga \u2014 Codex"), std::string::npos) << info;
  // The five mentions are the counts 2 and 3 added up, and the chapters are the two appears_in
  // items. The "-" sends the text to standard output.
  EXPECT_NE(parvel::test_support::shell_output("pdftotext '" + pdf.string() + "' -").find("5 mentions across 2 chapters"),
            std::string::npos);
}

}  // namespace
