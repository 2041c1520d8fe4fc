/*
 * Writes a text node from the inside out: the text becomes a string literal or raw text, and
 * apply_marks then folds the marks over it in list order. Link and language marks go through
 * helpers that hand the content back unwrapped when the mark cannot be written. Internal links
 * read the calling thread's link labels, so these must be installed before any text is written.
 */
#include "typst_engine/markup/inline.hpp"

#include "typst_engine/markup/build_state.hpp"
#include "typst_engine/markup/escape.hpp"
#include "typst_engine/markup/language.hpp"

namespace parvel::typst_markup {

namespace {

std::string code_body(const std::string& text) {
  // Nothing can be escaped between backticks, and a backtick in the text would end them early.
  if (text.find('`') != std::string::npos) return "#raw(\"" + typst_string_escape(text) + "\")";
  return "`" + text + "`";
}

std::string wrap_lang(const tiptap::TiptapMark& mark, std::string content) {
  auto value = tiptap::attr_lang(mark);
  if (!value) return content;
  // Has to come before the parse, which rejects "none" and would leave the text unwrapped.
  if (*value == "none") return "#text(hyphenate: false)[" + content + "]";
  auto tag = parse_language_tag(*value);
  if (!tag) return content;
  // A parsed tag holds only ASCII letters and digits, so it needs no string escape.
  if (!tag->region) return "#text(lang: \"" + tag->language + "\")[" + content + "]";
  return "#text(lang: \"" + tag->language + "\", region: \"" + *tag->region + "\")[" + content + "]";
}

std::string wrap_link(const tiptap::TiptapMark& mark, std::string content) {
  if (tiptap::attr_link_type(mark) == std::optional<std::string>("internal")) {
    auto doc_id = tiptap::attr_doc_id(mark);
    if (!doc_id) return content;
    auto label = typst_tls_link_label(*doc_id);
    // Typst stops at a link to a label the document lacks, so an id without a label keeps just its
    // content.
    if (!label) return content;
    return "#link(<" + *label + ">)[" + content + "]";
  }
  auto href = tiptap::attr_href(mark);
  if (!href) return content;
  return "#link(\"" + typst_string_escape(*href) + "\")[" + content + "]";
}

}  // namespace

std::string typst_text(const tiptap::TiptapNode& node) {
  const std::string text = node.text.value_or("");
  if (node.has_mark("code")) {
    std::vector<tiptap::TiptapMark> marks;
    for (const auto& m : node.marks) {
      // A code mark left in the list would make apply_marks put a second pair of backticks around
      // the body.
      if (m.type != "code") marks.push_back(m);
    }
    return apply_marks(code_body(text), marks);
  }
  return apply_marks("#text(\"" + typst_string_escape(text) + "\")", node.marks);
}

std::string apply_marks(std::string body, const std::vector<tiptap::TiptapMark>& marks) {
  if (body.empty()) return body;
  // Bold then italic over #text("a") gives #emph[#strong[#text("a")]].
  for (const auto& mark : marks) {
    const std::string& t = mark.type;
    if (t == "bold") {
      body = "#strong[" + body + "]";
    } else if (t == "italic") {
      body = "#emph[" + body + "]";
    } else if (t == "underline") {
      body = "#underline[" + body + "]";
    } else if (t == "strike") {
      body = "#strike[" + body + "]";
    } else if (t == "subscript") {
      body = "#sub[" + body + "]";
    } else if (t == "superscript") {
      body = "#super[" + body + "]";
    } else if (t == "code") {
      body = "`" + body + "`";
    } else if (t == "link") {
      body = wrap_link(mark, std::move(body));
    } else if (t == "lang") {
      body = wrap_lang(mark, std::move(body));
    }
  }
  return body;
}

}  // namespace parvel::typst_markup
