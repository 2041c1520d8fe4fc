// The section preview through parvel-invoke, as the book designer and the
// page preview call it: SVG pages of a binder item, placed and numbered as
// the book places it.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <regex>
#include <string>
#include <vector>

#include "bodies_invoke.hpp"
#include "json/value.hpp"

namespace fs = std::filesystem;

namespace {

// Searches the raw text instead of parsing it: the first match of the key wins, and the value ends
// at the next quote, so it suits ids but not text with escaped quotes. In `{"draftId":"ab"}` the
// match is at 1, the value starts at 12 and two characters are taken. A missing key gives an empty
// string.
std::string bodies_preview_field(const std::string& reply, const std::string& key) {
  const std::string open = "\"" + key + "\":\"";
  const size_t at = reply.find(open);
  if (at == std::string::npos) return {};
  const size_t start = at + open.size();
  return reply.substr(start, reply.find('"', start) - start);
}

// A JSON string literal of the text.
std::string quoted(const std::string& text) {
  std::string out;
  parvel::json::write_escaped(out, text);
  return out;
}

// Document JSON with one paragraph per text.
std::string content(const std::vector<std::string>& paragraphs) {
  // The result is JSON text. Where it is sent as a document's content it goes through `quoted`
  // once more, because the request carries the whole document as a string.
  std::string out = R"({"type":"doc","content":[)";
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    if (i) out += ",";
    out += R"({"type":"paragraph","content":[{"type":"text","text":)" + quoted(paragraphs[i]) + "}]}";
  }
  return out + "]}";
}

// Single spaces between the words and none at the ends: `words(3, "a")` gives "a a a", and a count
// of 0 gives an empty string.
std::string words(int n, const std::string& word) {
  std::string t;
  for (int i = 0; i < n; ++i) t += (i ? " " : "") + word;
  return t;
}

// The texts of the pages of a reply ({"ok":[...]}); empty for an error.
std::vector<std::string> pages_of(const std::string& reply) {
  std::vector<std::string> out;
  auto v = parvel::json::parse(reply);
  // An error reply, a missing `ok` and an `ok` that is no array all end as an empty list, so
  // callers must check for emptiness before they loop over the pages, or the loop would test
  // nothing.
  if (!v.ok() || !v->is_object()) return out;
  const parvel::json::Value* ok = v->find("ok");
  if (!ok || !ok->is_array()) return out;
  for (const auto& p : ok->as_array()) out.push_back(p.as_string());
  return out;
}

// Width and height of a page's root element; "not XML" when it does not parse.
std::pair<std::string, std::string> svg_size(const std::string& svg) {
  // The flags keep the parser off the network and quiet; a page that does not parse shows up only
  // as the null result below.
  xmlDocPtr d = xmlReadMemory(svg.data(), static_cast<int>(svg.size()), "page.svg", nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!d) return {"not XML", ""};
  xmlNodePtr root = xmlDocGetRootElement(d);
  // `xmlGetProp` hands back a copy that the caller must free, or null when the attribute is
  // missing. The text is copied into a string first, so it outlives both the free here and the
  // freeing of the document.
  auto prop = [&](const char* name) {
    xmlChar* v = xmlGetProp(root, BAD_CAST name);
    std::string s = v ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    return s;
  };
  auto out = std::make_pair(prop("width"), prop("height"));
  xmlFreeDoc(d);
  return out;
}

// The selectable texts the engine lays over the glyphs, in page order.
std::vector<std::string> page_texts(const std::vector<std::string>& pages) {
  std::vector<std::string> out;
  // The capture stops at the next tag, so a div with markup inside does not match, and entities
  // such as `&amp;` stay as they are written in the page.
  const std::regex tsel(R"(<h5:div class="tsel"[^>]*>([^<]*)</h5:div>)");
  for (const auto& p : pages)
    for (auto it = std::sregex_iterator(p.begin(), p.end(), tsel); it != std::sregex_iterator(); ++it)
      out.push_back((*it)[1].str());
  return out;
}

// Compares whole entries, not parts of them: looking for "1" does not match "10" or "Chapter 1".
// The number checks below depend on this.
bool has(const std::vector<std::string>& texts, const std::string& t) {
  return std::find(texts.begin(), texts.end(), t) != texts.end();
}

// Each test starts from a project file with two chapters in the draft. Every run is a new process,
// so what one call does reaches the next only through that file.
class PreviewInvoke : public InvokeFixture {
 protected:
  void SetUp() override {
    // The base set-up must come first: it empties and creates `dir_` and points the settings
    // folders into it, and the project is made there.
    InvokeFixture::SetUp();
    auto out = run(cmd("create_project", "{\"name\":\"Book\",\"parentDir\":" + q(dir_.string()) + "}"));
    draft_ = bodies_preview_field(out, "draftId");
    notes_ = bodies_preview_field(out, "notesId");
    ASSERT_FALSE(draft_.empty()) << out;
    db_ = dir_ / "Book/Book.parvel";
    const std::string text = content({words(60, "harbour"), words(60, "water")});
    // The draft's positions 0 and 1 are taken here, which is why the tests add their own draft
    // items from position 2 on.
    auto ids = make_all({{"Chapter One", "chapter", draft_, 0, text}, {"Chapter Two", "chapter", draft_, 1, text}});
    one_ = ids[0];
    two_ = ids[1];
    auto style = on_book(cmd("get_project_style"));
    ASSERT_EQ(style.size(), 1u);
    // Cuts off the six characters `{"ok":` and the closing brace, seven in all: `{"ok":{}}` has
    // nine characters and leaves the two of `{}`. The style stays raw JSON, ready to be put into a
    // request.
    style_ = style[0].substr(6, style[0].size() - 7);  // {"ok":X}
  }

  // Filled by position in the tests, so the order of the fields matters. `parent` is the id of an
  // existing item, and an empty `body` means that no content is sent.
  struct NewDoc {
    std::string name, type, parent;
    int position = 0;
    std::string body;
  };
  // New documents with their contents, made in one run; their ids.
  std::vector<std::string> make_all(const std::vector<NewDoc>& docs) {
    // The ids are known only from the replies to the create requests, so the contents have to
    // follow in a second run. That run is skipped when no document has a body.
    std::string requests;
    for (const auto& d : docs)
      requests += cmd("create_document", "{\"parentId\":\"" + d.parent + "\",\"name\":" + quoted(d.name) +
                                             ",\"docType\":\"" + d.type +
                                             "\",\"position\":" + std::to_string(d.position) + "}");
    auto made = on_book(requests);
    // An `ASSERT` cannot be used in a function that returns a value, so a short reply is only
    // recorded as a failure here. The loop below then fills in empty ids, which keeps the result
    // as long as `docs` and lets callers index it.
    EXPECT_EQ(made.size(), docs.size());
    std::vector<std::string> ids;
    std::string updates;
    for (size_t i = 0; i < docs.size(); ++i) {
      ids.push_back(i < made.size() ? bodies_preview_field(made[i], "id") : "");
      if (!docs[i].body.empty())
        updates += cmd("update_document_content", "{\"id\":\"" + ids.back() + "\",\"content\":" +
                                                      quoted(docs[i].body) + "}");
    }
    if (!updates.empty()) on_book(updates);
    return ids;
  }
  std::string make(const std::string& name, const std::string& type, const std::string& parent, int position,
                   const std::string& body = "") {
    return make_all({{name, type, parent, position, body}})[0];
  }

  // Opens the project in front of the requests and drops that first reply, so `r[0]` answers the
  // caller's first request. With no reply at all the result is empty and the test is marked as
  // failed.
  std::vector<std::string> on_book(const std::string& requests) {
    auto l = replies(run(cmd("open_project", "{\"path\":" + q(db_.string()) + "}") + requests));
    EXPECT_FALSE(l.empty());
    if (!l.empty()) l.erase(l.begin());
    return l;
  }

  // `extra` is pasted in after the config, so it must be empty or start with a comma, as in
  // `,"nested":true`. An empty `style` means the project's own style.
  std::string preview_request(const std::string& id, const std::string& extra = "", const std::string& style = "") {
    return cmd("preview_section_svg",
               "{\"docId\":\"" + id + "\",\"config\":" + (style.empty() ? style_ : style) + extra + "}");
  }
  // The reply of one preview of the document.
  std::string preview(const std::string& id, const std::string& extra = "", const std::string& style = "") {
    auto r = on_book(preview_request(id, extra, style));
    EXPECT_EQ(r.size(), 1u);
    return r.empty() ? "" : r[0];
  }

  fs::path db_;
  // `draft_` and `notes_` are ids from the `create_project` reply, `one_` and `two_` those of the
  // chapters at positions 0 and 1, and `style_` is the JSON text of the project's style.
  std::string draft_, notes_, one_, two_, style_;
};

}  // namespace

TEST_F(PreviewInvoke, ChapterPagesAreSvgOfTheTrimSize) {
  const auto pages = pages_of(preview(one_));
  ASSERT_FALSE(pages.empty());
  // Six by nine inches at 96 units to the inch gives 576 by 864; the smaller page below, five by
  // eight, gives 480 by 768.
  for (const auto& p : pages) EXPECT_EQ(svg_size(p), std::make_pair(std::string("576"), std::string("864")));
  const auto texts = page_texts(pages);
  EXPECT_TRUE(has(texts, "Chapter One"));
  EXPECT_TRUE(has(texts, "1"));

  std::string small = style_;
  const size_t at = small.find("\"page_size\":\"us6x9\"");
  // Without this stop `replace` would throw when the default style has another page size. The 19
  // below is the length of the text searched for: 11 for the quoted key, 1 for the colon, 7 for
  // the quoted value.
  ASSERT_NE(at, std::string::npos);
  small.replace(at, 19, "\"page_size\":\"us5x8\"");
  const auto smaller = pages_of(preview(one_, "", small));
  ASSERT_FALSE(smaller.empty());
  for (const auto& p : smaller) EXPECT_EQ(svg_size(p), std::make_pair(std::string("480"), std::string("768")));
}

// A chapter of quotes nested deeper than the print engine sets previews as
// the PDF prints it: its deepest levels flat, every word there.
TEST_F(PreviewInvoke, DeeplyNestedQuotesPreviewFlat) {
  std::string node = R"({"type":"paragraph","content":[{"type":"text","text":"Innermost"}]})";
  // Each pass wraps the node made so far, so the paragraph ends up inside 30 quotes.
  for (int i = 0; i < 30; ++i) node = R"({"type":"blockquote","content":[)" + node + "]}";
  const std::string id = make("Deep", "chapter", draft_, 2, R"({"type":"doc","content":[)" + node + "]}");
  const std::string reply = preview(id);
  // Checked first so that an error reply stops the test here and shows its message, instead of
  // turning into an empty page list below.
  ASSERT_EQ(reply.rfind("{\"ok\":", 0), 0u) << reply.substr(0, 300);
  EXPECT_TRUE(has(page_texts(pages_of(reply)), "Innermost")) << reply.substr(0, 300);
}

TEST_F(PreviewInvoke, UnknownDocumentsAndNoProject) {
  // `preview` opens the project first, so this error is about the id. The request below goes to
  // `run` directly, without `open_project`, and fails although `one_` is a real id in the project
  // file.
  EXPECT_EQ(preview("nope"), "{\"err\":\"Document nope not found\"}");
  // Without a project file the program works on a database in memory.
  auto r = replies(run(cmd("preview_section_svg", "{\"docId\":\"" + one_ + "\",\"config\":" + style_ + "}")));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], "{\"err\":\"No project open\"}");
}

TEST_F(PreviewInvoke, AChapterOutsideTheDraftTakesTheNumberOfItsNamesake) {
  // The copy shares its name with the draft's second chapter but not its text, and it stands first
  // in its own folder. It must therefore get 2 from the name, where its own place would give 1.
  // "Lonely" has no namesake and gets 1.
  auto ids = make_all({{"Chapter Two", "chapter", notes_, 0, content({words(40, "copy")})},
                       {"Lonely", "chapter", notes_, 1, content({words(40, "alone")})}});
  auto r = on_book(preview_request(ids[0]) + preview_request(ids[1]) + preview_request(two_));
  ASSERT_EQ(r.size(), 3u);
  const auto copy_texts = page_texts(pages_of(r[0]));
  EXPECT_TRUE(has(copy_texts, "Chapter Two"));
  EXPECT_TRUE(has(copy_texts, "2"));
  // Works because `has` compares whole texts: no text on these pages may be exactly "1", the
  // number the copy would get by its own position.
  EXPECT_FALSE(has(copy_texts, "1"));
  EXPECT_TRUE(has(page_texts(pages_of(r[1])), "1"));
  EXPECT_TRUE(has(page_texts(pages_of(r[2])), "2"));
}

TEST_F(PreviewInvoke, ANestedFolderStopsAtTheWordBudget) {
  auto folders = make_all({{"Act", "folder", draft_, 2, ""}, {"Small", "folder", draft_, 3, ""}});
  std::vector<std::string> long_text;
  // 400 paragraphs of 100 words make 40,000 words in the first document alone, while the two parts
  // of the other folder have 30 each.
  for (int i = 0; i < 400; ++i) long_text.push_back(words(100, "tide"));
  make_all({{"Long Chapter", "chapter", folders[0], 0, content(long_text)},
            {"Second Chapter", "chapter", folders[0], 1, content({words(50, "after")})},
            {"First Part", "chapter", folders[1], 0, content({words(30, "first")})},
            {"Second Part", "chapter", folders[1], 1, content({words(30, "second")})}});
  auto r = on_book(preview_request(folders[0], ",\"nested\":true") + preview_request(folders[1], ",\"nested\":true") +
                   preview_request(one_, ",\"nested\":true"));
  ASSERT_EQ(r.size(), 3u);
  // The first document alone passes the budget: nothing after it is shown.
  const auto nested = page_texts(pages_of(r[0]));
  // The document that passes the budget is still shown itself; the cut falls on what comes after
  // it.
  EXPECT_TRUE(has(nested, "Long Chapter"));
  EXPECT_FALSE(has(nested, "Second Chapter"));
  // Within the budget every document is shown, in order.
  const auto both = page_texts(pages_of(r[1]));
  EXPECT_TRUE(has(both, "First Part"));
  EXPECT_TRUE(has(both, "Second Part"));
  // An item without children is previewed alone.
  EXPECT_TRUE(has(page_texts(pages_of(r[2])), "Chapter One"));
}

TEST_F(PreviewInvoke, EveryKindOfItemPreviews) {
  const std::string text = content({words(20, "line")});
  // The chapter has to stay last: the scenes below take `ids.back()` as their parent.
  const std::pair<const char*, const char*> kinds[] = {
      {"Title", "title_page"}, {"Copyright", "copyright"}, {"Dedication", "dedication"},
      {"Epigraph", "epigraph"}, {"Foreword", "foreword"},  {"Contents", "toc"},
      {"Part One", "part"},     {"Picture", "full_page_image"}, {"Glossary", "glossary"},
      {"Index", "index"},       {"References", "references"},   {"Notes Page", "text"},
      {"Chapter Three", "chapter"},
  };
  std::vector<NewDoc> docs;
  int position = 2;
  for (const auto& [name, type] : kinds) docs.push_back({name, type, draft_, position++, text});
  auto ids = make_all(docs);
  // Scenes: one that opens its chapter and one that follows it.
  auto scenes = make_all({{"Opening", "scene", ids.back(), 0, content({words(30, "opening")})},
                          {"Later", "scene", ids.back(), 1, content({words(30, "later")})}});
  std::string requests;
  // The items go first and the scenes after them, so `r[i]` belongs to `docs[i]` as long as `i` is
  // below `docs.size()`, and later replies are scenes. With 13 kinds and 2 scenes that makes 15
  // replies.
  for (const auto& id : ids) requests += preview_request(id);
  for (const auto& id : scenes) requests += preview_request(id);
  auto r = on_book(requests);
  ASSERT_EQ(r.size(), ids.size() + scenes.size());
  for (size_t i = 0; i < r.size(); ++i)
    EXPECT_EQ(r[i].rfind("{\"ok\":[\"<svg", 0), 0u) << (i < docs.size() ? docs[i].type : "scene") << ": "
                                                   << r[i].substr(0, 300);
}

TEST_F(PreviewInvoke, MetadataReachesTheRunningHeads) {
  std::vector<std::string> long_text;
  // 20 paragraphs of 90 words, 1,800 in all, are there to fill the three pages or more that the
  // test asks for.
  for (int i = 0; i < 20; ++i) long_text.push_back(words(90, "current"));
  const std::string id = make("Chapter Four", "chapter", draft_, 2, content(long_text));
  // The title is sent empty on purpose: the pages are expected to show "Untitled" in its place.
  const std::string meta = ",\"meta\":{\"title\":\"\",\"subtitle\":\"\",\"author\":\"Ann Archer\",\"publisher\":\"\","
                           "\"language\":\"en\",\"year\":\"2026\",\"is_fiction\":true}";
  const auto pages = pages_of(preview(id, meta));
  ASSERT_GE(pages.size(), 3u);
  // The texts are joined so that "Untitled" is also found inside a longer text, which `has` would
  // miss. The bar keeps two neighbouring texts from forming the word between them.
  std::string all;
  for (const auto& t : page_texts(pages)) all += t + "|";
  EXPECT_NE(all.find("Untitled"), std::string::npos) << all.substr(0, 2000);
}

namespace {

// The text of a {"ok":"..."} reply; empty for an error.
std::string text_of(const std::string& reply) {
  // The counterpart of `pages_of` for replies whose `ok` is one string; an array there gives an
  // empty text as well.
  auto v = parvel::json::parse(reply);
  if (!v.ok() || !v->is_object()) return {};
  const parvel::json::Value* ok = v->find("ok");
  return ok && ok->is_string() ? ok->as_string() : std::string();
}

size_t count_of(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  // Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
  // in "aaa".
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

}  // namespace

TEST_F(PreviewInvoke, ProofIsOneHtmlDocument) {
  auto parts = make_all({{"Small", "folder", draft_, 2, ""}});
  make_all({{"First Part", "chapter", parts[0], 0, content({words(30, "first")})},
            {"Second Part", "chapter", parts[0], 1, content({words(30, "second")})}});
  // A picture of the chapter's own, and one named by the request that is
  // not there.
  fs::create_directories(dir_ / "Book/Images");
  const unsigned char png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                               0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
                               0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00, 0x0C, 0x49, 0x44, 0x41, 0x54, 0x78,
                               0x9C, 0x63, 0x68, 0x70, 0x50, 0x00, 0x00, 0x02, 0x24, 0x00, 0xE1, 0xAB, 0x59, 0x62,
                               0x27, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  // The stream is a temporary, so the file is written out and closed at the end of this statement,
  // before the program is started. Binary mode keeps the bytes unchanged.
  std::ofstream(dir_ / "Book/Images/pic.png", std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);
  // Ends inside the open `docId` string: each request adds the id, the closing quote, any further
  // fields and the last brace.
  const std::string proof = "{\"config\":" + style_ + ",\"isPrint\":false,\"docId\":\"";
  // The picture is set before the proofs in the same run, so `r[0]` answers that request and the
  // proofs are `r[1]` to `r[4]`.
  auto r = on_book(cmd("set_document_title_image", "{\"documentId\":\"" + one_ + "\",\"filename\":\"pic.png\"}") +
                   cmd("preview_section_proof", proof + one_ + "\",\"titleImagePath\":null}") +
                   cmd("preview_section_proof", proof + one_ + "\",\"titleImagePath\":\"elsewhere.png\"}") +
                   cmd("preview_section_proof", proof + parts[0] + "\",\"nested\":true}") +
                   cmd("preview_section_proof", proof + "nope\"}"));
  ASSERT_EQ(r.size(), 5u);
  const std::string own = text_of(r[1]);
  EXPECT_EQ(own.rfind("<!DOCTYPE html>\n<html lang=\"en\">", 0), 0u) << r[1].substr(0, 200);
  // The tag is searched without its closing bracket so that one with attributes counts too.
  EXPECT_EQ(count_of(own, "<body"), 1u);
  EXPECT_EQ(count_of(own, "</body>"), 1u);
  EXPECT_TRUE(own.find("<figure class=\"chapter-ornament\"") != std::string::npos);
  EXPECT_TRUE(own.find("Chapter One") != std::string::npos);
  const std::string other = text_of(r[2]);
  // An error would also give an empty text, and the check for a missing figure would then pass for
  // the wrong reason. The figure must be absent although the chapter has a picture of its own: the
  // path in the request takes its place.
  EXPECT_FALSE(other.empty());
  EXPECT_EQ(other.find("<figure class=\"chapter-ornament\""), std::string::npos);

  const std::string nested = text_of(r[3]);
  EXPECT_EQ(count_of(nested, "<body"), 1u);
  EXPECT_EQ(count_of(nested, "</body>"), 1u);
  // Two documents give one marker, since it stands between them and not before the first.
  EXPECT_EQ(count_of(nested, "<div class=\"parvel-preview-next\""), 1u);
  const size_t first = nested.find("First Part");
  const size_t marker = nested.find("parvel-preview-next");
  const size_t second = nested.find("Second Part");
  // A text that is not found gives `npos`, the largest value, so a missing part or marker breaks
  // the chain of comparisons too.
  EXPECT_TRUE(first < marker && marker < second && second < nested.rfind("</body>")) << first << " " << marker;
  EXPECT_EQ(r[4], "{\"err\":\"Document nope not found\"}");

  // Without a project file: the document is looked for first.
  auto none = replies(run(cmd("preview_section_proof", proof + "nope\"}") +
                          cmd("preview_section_proof", proof + one_ + "\"}")));
  ASSERT_EQ(none.size(), 2u);
  // The missing document is reported even though no project file was opened, whereas the SVG
  // preview answered "No project open" in that state.
  EXPECT_EQ(none[0], "{\"err\":\"Document nope not found\"}");
}
