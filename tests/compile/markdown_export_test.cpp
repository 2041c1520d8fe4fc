// The Markdown exports: the syntax of one document, its pictures and notes,
// the Draft as one file (read back with pandoc) and the project as a folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/shell_output.hpp"
#include "../support/temp_dir.hpp"
#include "compile/compile_core.hpp"
#include "compile/markdown_export.hpp"
#include "compile_test_support.hpp"
#include "json/value.hpp"
#include "platform/clock.hpp"

namespace parvel::compile {
namespace {

namespace fs = std::filesystem;
using test_support::slurp;
using test_support::TempDir;
using testing::Binder;

// ---- Document JSON builders ----

std::string markdown_export_text(const std::string& t, const std::string& marks = "") {
  std::string out = R"({"type":"text","text":)";
  json::write_escaped(out, t);
  if (!marks.empty()) out += R"(,"marks":[)" + marks + "]";
  return out + "}";
}
std::string para(const std::string& inlines) { return R"({"type":"paragraph","content":[)" + inlines + "]}"; }
std::string doc(const std::string& blocks) { return R"({"type":"doc","content":[)" + blocks + "]}"; }
std::string image(const std::string& src) { return R"({"type":"image","attrs":{"src":")" + src + R"("}})"; }
std::string markdown_export_note(const std::string& words) {
  std::string out = R"({"type":"footnoteRef","attrs":{"noteContent":)";
  json::write_escaped(out, doc(para(markdown_export_text(words))));
  return out + "}}";
}

db::Document stored(const std::string& content, const std::string& title_image = "") {
  db::Document d;
  d.content = content;
  if (!title_image.empty()) d.title_image_path = title_image;
  return d;
}

// A project folder with pictures in its image folder.
struct Project {
  TempDir tmp;
  fs::path dir = tmp.path / "proj";
  Project() {
    fs::create_directories(dir / "Images");
    for (const char* name : {"pic.png", "cover.jpg"}) std::ofstream(dir / "Images" / name) << name;
  }
  MarkdownImageContext context(const fs::path& images) { return MarkdownImageContext{images, dir, {}, {}}; }
};

// ---- One document ----

TEST(DocumentMarkdown, BlockAndInlineSyntax) {
  const std::string link = R"({"type":"link","attrs":{"href":"https://x.example/a"}})";
  struct Case {
    std::string blocks;
    std::string markdown;
  };
  const Case cases[] = {
      {para(markdown_export_text("w", R"({"type":"bold"},{"type":"strike"},)" + link)), "[**~~w~~**](https://x.example/a)"},
      {para(markdown_export_text("b", R"({"type":"bold"},{"type":"italic"})")), "***b***"},
      {para(markdown_export_text("b", R"({"type":"boldItalic"})")), "***b***"},
      {para(markdown_export_text("i", R"({"type":"italic"},{"type":"underline"})")), "_i_"},
      {para(markdown_export_text("nolink", R"({"type":"link"},)" + link)), "nolink"},
      {R"({"type":"heading","attrs":{"level":9},"content":[)" + markdown_export_text("Deep") + "]}", "###### Deep"},
      {R"({"type":"heading","content":[)" + markdown_export_text("Plain") + "]}", "## Plain"},
      {R"({"type":"blockquote","content":[{"type":"blockquote","content":[)" + para(markdown_export_text("q")) + "]}]}", "> > q"},
      {R"({"type":"orderedList","content":[{"type":"listItem","content":[)" + para(markdown_export_text("a")) +
           "]}," + para(markdown_export_text("x")) + R"(,{"type":"listItem","content":[)" + para(markdown_export_text("c")) + "]}]}",
       "1. a\n3. c"},
      {R"({"type":"bulletList","content":[{"type":"listItem","content":[)" +
           para(markdown_export_text("bold", R"({"type":"bold"})")) + "]}]}",
       "- **bold**"},
      {R"({"type":"subheading","content":[)" + markdown_export_text("Sub ") + "," + markdown_export_text("head", R"({"type":"italic"})") + "]}",
       "## Sub _head_"},
      {R"({"type":"verseBlock","content":[)" + para(markdown_export_text("l1")) + "," + para(markdown_export_text("l2")) + "]}", "l1\\\nl2"},
      {R"({"type":"writtenNote","content":[)" + para(markdown_export_text("w")) + "]}", "> w"},
      {R"({"type":"conversation","content":[{"type":"conversationMessage","content":[)" + para(markdown_export_text("hi")) + "]}]}",
       "hi"},
      {R"({"type":"sceneBreak"},)" + para(markdown_export_text("after")), "---\n\nafter"},
      {para(markdown_export_text("a") + R"(,{"type":"hardBreak"},)" + markdown_export_text("b")), "a\\\nb"},
      {R"({"type":"image","attrs":{"alt":"no source"}},)" + para(markdown_export_text("p")), "p"},
      {R"({"type":"codeBlock","content":[)" + markdown_export_text("  code  ") + "]}", "```\n  code  \n```"},
      // Items keep their marks, their inner lists and their later paragraphs.
      {R"({"type":"bulletList","content":[{"type":"listItem","content":[)" + para(markdown_export_text("First ") + "," +
           markdown_export_text("step", R"({"type":"bold"})")) +
           R"(,{"type":"orderedList","content":[{"type":"listItem","content":[)" + para(markdown_export_text("Inner one")) +
           R"(]},{"type":"listItem","content":[)" + para(markdown_export_text("Inner two", R"({"type":"italic"})")) +
           R"(]}]}]},{"type":"listItem","content":[)" + para(markdown_export_text("Second")) + "," +
           para(markdown_export_text("More")) + "]}]}",
       "- First **step**\n  1. Inner one\n  2. _Inner two_\n- Second\n\n  More"},
      {R"({"type":"subheading","attrs":{"level":3},"content":[)" + markdown_export_text("Deeper") + "]}", "### Deeper"},
      // Code as the imports keep it: its lines stay lines.
      {para(markdown_export_text("line\necho alpha")), "```\nline\necho alpha\n```"},
      {para(markdown_export_text("a ```\nb")), "````\na ```\nb\n````"},
  };
  Project p;
  for (const auto& c : cases) {
    auto ctx = p.context(p.tmp.path / "img");
    uint64_t counter = 0;
    EXPECT_EQ(document_to_markdown(ctx, stored(doc(c.blocks)), "img/", counter), c.markdown) << c.blocks;
  }
}

TEST(DocumentMarkdown, NotesNumberOnFromTheCounter) {
  Project p;
  auto ctx = p.context(p.tmp.path / "img");
  uint64_t counter = 0;
  const std::string two = doc(para(markdown_export_text("x") + "," + markdown_export_note("first") + "," + markdown_export_note("second")));
  EXPECT_EQ(document_to_markdown(ctx, stored(two), "", counter), "x[^1][^2]\n\n[^1]: first\n[^2]: second");
  EXPECT_EQ(document_to_markdown(ctx, stored(two), "", counter), "x[^3][^4]\n\n[^3]: first\n[^4]: second");
  EXPECT_EQ(counter, 4u);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(document_to_markdown(ctx, stored("{not json"), "", counter), "");
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(counter, 4u);
}

// A note of several blocks, as pandoc's EPUB of a policy manual brings one
// in: its items, code and quote stay blocks inside the note for pandoc,
// never one line of their words run together.
TEST(DocumentMarkdown, ANotesBlocksStayBlocksInsideIt) {
  Project p;
  auto ctx = p.context(p.tmp.path / "img");
  auto item = [](const std::string& words) {
    return R"({"type":"listItem","content":[)" + para(markdown_export_text(words)) + "]}";
  };
  const std::string body = doc(
      para(markdown_export_text("Why:")) + R"(,{"type":"bulletList","content":[)" + item("This allows it.") + "," +
      item("Having one.") + R"(]},{"type":"codeBlock","content":[)" + markdown_export_text("apt install\n\n  -y") +
      R"(]},{"type":"blockquote","content":[)" + para(markdown_export_text("Said so.")) + "]}," +
      R"({"type":"paragraph","content":[)" +
      markdown_export_text("Line one") + R"(,{"type":"hardBreak"},)" + markdown_export_text("line two") + "]}");
  std::string note = R"({"type":"footnoteRef","attrs":{"noteContent":)";
  json::write_escaped(note, body);
  note += "}}";
  uint64_t counter = 0;
  const std::string md =
      document_to_markdown(ctx, stored(doc(para(markdown_export_text("Noted.") + "," + note))), "", counter);
  const fs::path file = p.tmp.path / "note.md";
  std::ofstream(file) << md;
  const std::string native =
      test_support::shell_output("pandoc -f markdown -t native --columns=100000 '" + file.string() + "'");
  EXPECT_NE(native.find("Note [ Para [ Str \"Why:\" ] , BulletList [ [ Plain [ Str \"This\" , Space , Str \"allows\" , "
                        "Space , Str \"it.\" ] ] , [ Plain [ Str \"Having\" , Space , Str \"one.\" ] ] ] , CodeBlock ( "
                        "\"\" , [] , [] ) \"apt install\\n\\n  -y\" , BlockQuote [ Para [ Str \"Said\" , Space , Str "
                        "\"so.\" ] ] , Para [ Str \"Line\" , Space , Str \"one\" , LineBreak , Str \"line\" , Space , "
                        "Str \"two\" ] ]"),
            std::string::npos)
      << md << "\n" << native;
}

TEST(DocumentMarkdown, PicturesAreCopiedOnceAndMissingOnesListedPerDocument) {
  Project p;
  const fs::path images = p.tmp.path / "out" / "images";
  auto ctx = p.context(images);
  uint64_t counter = 0;
  const std::string shown = doc(image("pic.png") + "," + image("/elsewhere/Images/pic.png") + "," + image("gone.png"));
  std::vector<std::string> out;
  for (int i = 0; i < 3; ++i) out.push_back(document_to_markdown(ctx, stored(shown), "../images/", counter));
  for (const auto& md : out)
    EXPECT_EQ(md, "![](../images/pic.png)\n\n![](../images/pic.png)\n\n![](missing-image)") << md;
  EXPECT_EQ(ctx.copied_names.size(), 1u);
  EXPECT_EQ(slurp(images / "pic.png"), "pic.png");
  EXPECT_EQ(ctx.missing, (std::vector<std::string>{"gone.png", "gone.png", "gone.png"}));

  // The title image leads when it is found, and is left out when it is not.
  EXPECT_EQ(document_to_markdown(ctx, stored(doc(para(markdown_export_text("t"))), "cover.jpg"), "i/", counter), "![](i/cover.jpg)\n\nt");
  EXPECT_EQ(document_to_markdown(ctx, stored(doc(para(markdown_export_text("t"))), "nowhere.jpg"), "i/", counter), "t");
}

TEST(DocumentMarkdown, ImageReferencesNameOnlyFilesOfTheProjectImageFolders) {
  Project p;
  std::ofstream(p.tmp.path / "secret.png") << "secret";
  auto ctx = p.context(p.tmp.path / "img");
  EXPECT_EQ(export_image_reference(ctx, ""), std::nullopt);
  EXPECT_EQ(export_image_reference(ctx, "a/.."), std::nullopt);
  EXPECT_EQ(export_image_reference(ctx, "../secret.png"), std::nullopt);
  EXPECT_EQ(export_image_reference(ctx, "C:\\pics\\pic.png\\"), "pic.png");
  EXPECT_EQ(ctx.missing, (std::vector<std::string>{"secret.png"}));
  EXPECT_FALSE(fs::exists(p.tmp.path / "img" / "secret.png"));
}

// ---- The Draft as one file ----

std::string pandoc_json(const fs::path& md) {
  return test_support::shell_output("pandoc -f markdown -t json '" + md.string() + "'");
}

// Every object of the pandoc tree whose "t" is the type, in document order.
void find_all(const json::Value& v, const std::string& type, std::vector<const json::Value*>& out) {
  if (const auto* o = v.if_object()) {
    if (const auto* t = o->find("t"); t && t->is_string() && t->as_string() == type) out.push_back(&v);
    for (const auto& [k, child] : *o) find_all(child, type, out);
  } else if (const auto* a = v.if_array()) {
    for (const auto& child : *a) find_all(child, type, out);
  }
}

TEST(DraftMarkdown, OneFileWithHeadingsByDepthNotesAndPicturesReadBackByPandoc) {
  Project p;
  Binder b;
  b.add("c1", "", "chapter", "  One  ", doc(para(markdown_export_text("Alpha") + "," + markdown_export_note("n1") + "," + markdown_export_note("n2")) + "," + image("pic.png")));
  b.add("s1", "c1", "scene", "Scene", doc(para(markdown_export_text("Beta") + "," + markdown_export_note("n3") + "," + markdown_export_note("n4")) + "," + image("gone.png")));
  b.add("x1", "", "chapter", "Left out", doc(para(markdown_export_text("no"))), true);
  b.add("x2", "x1", "scene", "Under left out", doc(para(markdown_export_text("no"))));
  b.add("n1", "", "note", "A note", doc(para(markdown_export_text("no"))));
  std::string parent = "";
  for (int depth = 1; depth <= 7; ++depth) {
    const std::string id = "f" + std::to_string(depth);
    b.add(id, parent, "folder", "Level " + std::to_string(depth), depth == 7 ? doc(para(markdown_export_text("deep"))) : "");
    parent = id;
  }
  const fs::path out = p.tmp.path / "exports" / "my book.md";
  fs::create_directories(out.parent_path());
  auto st = draft_to_markdown(b.conn, p.dir, out, nullptr);
  ASSERT_TRUE(st.ok()) << st.error();
  const std::string md = slurp(out);
  const std::string start =
      "# One\n\nAlpha[^1][^2]\n\n![](my%20book%20images/pic.png)\n\n[^1]: n1\n[^2]: n2\n\n"
      "## Scene\n\nBeta[^3][^4]\n\n![](missing-image)\n\n[^3]: n3\n[^4]: n4\n\n# Level 1\n\n";
  EXPECT_EQ(md.rfind(start, 0), 0u) << md;
  EXPECT_EQ(md.find("Left out"), std::string::npos);
  EXPECT_EQ(md.find("Under left out"), std::string::npos);
  EXPECT_EQ(md.find("A note"), std::string::npos);
  EXPECT_NE(md.find("\n###### Level 6\n\n###### Level 7\n\ndeep\n"), std::string::npos) << md;
  EXPECT_EQ(md.back(), '\n');
  EXPECT_NE(md[md.size() - 2], '\n');
  EXPECT_EQ(slurp(out.parent_path() / "my book images" / "pic.png"), "pic.png");

  auto tree = json::parse(pandoc_json(out));
  ASSERT_TRUE(tree.ok()) << "pandoc could not read the export";
  std::vector<const json::Value*> headers, notes, images;
  find_all(*tree, "Header", headers);
  find_all(*tree, "Note", notes);
  find_all(*tree, "Image", images);
  std::vector<uint64_t> levels;
  for (const auto* h : headers) levels.push_back(h->as_object().find("c")->as_array()[0].as_u64());
  EXPECT_EQ(levels, (std::vector<uint64_t>{1, 2, 1, 2, 3, 4, 5, 6, 6}));
  EXPECT_EQ(notes.size(), 4u);
  std::vector<std::string> targets;
  for (const auto* i : images) targets.push_back(i->as_object().find("c")->as_array()[2].as_array()[0].as_string());
  EXPECT_EQ(targets, (std::vector<std::string>{"my%20book%20images/pic.png", "missing-image"}));
}

TEST(DraftMarkdown, TickedDocumentsKeepTheirDepthAndEmptyExportsFail) {
  Project p;
  Binder b;
  b.add("c1", "", "chapter", "Chapter", doc(para(markdown_export_text("c"))));
  b.add("s1", "c1", "scene", "Scene", doc(para(markdown_export_text("s"))));
  const fs::path out = p.tmp.path / "book.md";
  IdSet ticked{"s1"};
  ASSERT_TRUE(draft_to_markdown(b.conn, p.dir, out, &ticked).ok());
  EXPECT_EQ(slurp(out), "## Scene\n\ns\n");

  Binder none;
  none.add("x", "", "chapter", "Excluded", doc(para(markdown_export_text("x"))), true);
  none.add("n", "", "note", "Note", doc(para(markdown_export_text("x"))));
  const fs::path empty = p.tmp.path / "empty.md";
  auto st = draft_to_markdown(none.conn, p.dir, empty, nullptr);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), kEmptyDraftError);
  EXPECT_FALSE(fs::exists(empty));

  auto bad = draft_to_markdown(b.conn, p.dir, p.tmp.path / "no-such-folder" / "x.md", nullptr);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().rfind("Failed to write file: ", 0), 0u) << bad.error();
}

// ---- The project as a folder ----

struct FolderExport : ::testing::Test {
  Project p;
  Binder b;
  fs::path dest = p.tmp.path / "shared";

  db::MarkdownExportSummary run(const std::string& title = "My Book") {
    auto r = export_markdown_folder(b.conn, p.dir, dest, title);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? *r : db::MarkdownExportSummary{};
  }
  std::string folder_name() { return "My Book (Parvel export " + platform::local_time_now("%Y-%m-%d") + ")"; }
  void set(const std::string& id, const std::string& assignments) {
    b.set("UPDATE documents SET " + assignments + " WHERE id = '" + id + "'");
  }
};

TEST_F(FolderExport, WritesDraftResearchAndNotesWithNumberedEntries) {
  b.add("c1", "", "chapter", "Chapter", doc(para(markdown_export_text("own words"))));
  b.add("s1", "c1", "scene", "Scene", doc(para(markdown_export_text("scene words")) + "," + image("pic.png")));
  b.add("s2", "s1", "scene", "Deeper", doc(image("pic.png")));
  b.add("f1", "", "folder", "Folder", "");
  b.add("e1", "f1", "scene", "Empty", "");
  b.add("e2", "", "scene", "Blank", "");
  set("c1", "synopsis = '  line one\nline two  ', notes = ' remember '");
  const std::string& research = b.folders.research;
  fs::create_directories(p.dir / "research" / "files");
  std::ofstream(p.dir / "research/files/abc.pdf") << "pdf";
  std::ofstream(p.tmp.path / "outside.txt") << "private";
  fs::create_symlink(p.tmp.path / "outside.txt", p.dir / "research/files/link.txt");
  b.add("r1", research, "imported", "Outside", "");
  b.add("r2", research, "imported", "Absolute", "");
  b.add("r3", research, "imported", "Report", "");
  b.add("r4", research, "imported", "Report.pdf", "");
  b.add("r5", research, "imported", "Linked", "");
  b.add("r6", research, "imported", "Gone", "");
  set("r1", "file_path = '../outside.txt'");
  set("r2", "file_path = '" + (p.tmp.path / "outside.txt").string() + "'");
  set("r3", "file_path = 'research/files/abc.pdf'");
  set("r4", "file_path = 'research/files/abc.pdf'");
  set("r5", "file_path = 'research/files/link.txt'");
  set("r6", "file_path = 'research/files/none.pdf'");
  b.add("n1", b.folders.notes, "note", "Idea", doc(para(markdown_export_text("idea"))));

  auto s = run();
  const fs::path root = dest / folder_name();
  EXPECT_EQ(s.folder, root.string());
  EXPECT_EQ(s.documents, 6u);  // Chapter, Scene, Deeper, Empty, Blank and Idea; not Folder
  EXPECT_EQ(s.files, 2u);
  EXPECT_EQ(s.images, 1u);
  EXPECT_EQ(s.missing, (std::vector<std::string>{"Outside", "Absolute", "Linked", "Gone"}));

  EXPECT_EQ(slurp(root / "Draft/01 Chapter.md"),
            "# Chapter\n\n> line one\n> line two\n\nown words\n\n## Notes\n\nremember\n");
  EXPECT_EQ(slurp(root / "Draft/01 Chapter/01 Scene.md"), "# Scene\n\nscene words\n\n![](../../images/pic.png)\n");
  EXPECT_EQ(slurp(root / "Draft/01 Chapter/01 Scene/01 Deeper.md"), "# Deeper\n\n![](../../../images/pic.png)\n");
  EXPECT_FALSE(fs::exists(root / "Draft/02 Folder.md"));
  EXPECT_EQ(slurp(root / "Draft/02 Folder/01 Empty.md"), "# Empty\n\n");
  EXPECT_EQ(slurp(root / "Draft/03 Blank.md"), "# Blank\n\n");
  EXPECT_EQ(slurp(root / "Notes/01 Idea.md"), "# Idea\n\nidea\n");
  EXPECT_EQ(slurp(root / "Research/03 Report.pdf"), "pdf");
  EXPECT_EQ(slurp(root / "Research/04 Report.pdf"), "pdf");
  EXPECT_FALSE(fs::exists(root / "Research/01 Outside.txt"));
  EXPECT_FALSE(fs::exists(root / "Research/05 Linked.txt"));
  EXPECT_EQ(slurp(root / "images/pic.png"), "pic.png");

  // A second run that day gets the next free name.
  auto again = run();
  EXPECT_EQ(again.folder, (dest / (folder_name() + " 2")).string());
  EXPECT_EQ(run().folder, (dest / (folder_name() + " 3")).string());
}

TEST_F(FolderExport, NumbersGrowToThreeDigitsAboveNinetyNineChildren) {
  b.add("big", "", "folder", "Big", "");
  for (int i = 1; i <= 120; ++i) b.add("b" + std::to_string(i), "big", "scene", "S", "");
  b.add("small", "", "folder", "Small", "");
  for (int i = 1; i <= 12; ++i) b.add("m" + std::to_string(i), "small", "scene", "S", "");
  auto s = run();
  const fs::path draft = dest / folder_name() / "Draft";
  EXPECT_TRUE(fs::exists(draft / "01 Big/001 S.md"));
  EXPECT_TRUE(fs::exists(draft / "01 Big/120 S.md"));
  EXPECT_TRUE(fs::exists(draft / "02 Small/01 S.md"));
  EXPECT_TRUE(fs::exists(draft / "02 Small/12 S.md"));
  EXPECT_EQ(s.documents, 132u);
  EXPECT_TRUE(fs::is_directory(dest / folder_name() / "Research"));
  EXPECT_FALSE(fs::exists(dest / folder_name() / "images"));
}

TEST_F(FolderExport, RefusesAFolderInsideTheProject) {
  b.add("c1", "", "chapter", "C", doc(para(markdown_export_text("c"))));
  for (const fs::path& inside : {p.dir, p.dir / "exports", p.dir / "new" / "deeper", p.dir / ".." / "proj" / "x"}) {
    auto r = export_markdown_folder(b.conn, p.dir, inside, "T");
    ASSERT_FALSE(r.ok()) << inside;
    EXPECT_EQ(r.error(), kMarkdownOutsideProjectError);
  }
  EXPECT_FALSE(fs::exists(p.dir / "new"));
  // A sibling whose name only starts like the project's is outside.
  auto r = export_markdown_folder(b.conn, p.dir, p.tmp.path / "proj-exports", "T");
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
}

TEST(ResearchPaths, OnlyRelativePathsThatStayInside) {
  const std::pair<const char*, bool> cases[] = {
      {"research/files/a.pdf", true}, {"a.pdf", true},       {"./a.pdf", true},    {"research\\files\\a.pdf", true},
      {"", false},                    {"/etc/passwd", false}, {"\\x", false},       {"C:\\x.pdf", false},
      {"c:x", false},                 {"../a", false},        {"a/../../b", false}, {"a\\..\\b", false},
      {".", false},                   {"./", false},
  };
  for (const auto& [path, ok] : cases) EXPECT_EQ(is_contained_relative_path(path), ok) << path;
}

}  // namespace
}  // namespace parvel::compile
