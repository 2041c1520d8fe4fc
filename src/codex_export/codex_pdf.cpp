#include "codex_export/codex_pdf.hpp"

#include <cstdint>
#include <utility>

#include "db/collections_compile.hpp"
#include "tiptap/unicode.hpp"
#include "typst_engine/book_world.hpp"
#include "typst_engine/markup/build_state.hpp"
#include "typst_engine/markup/escape.hpp"
#include "typst_engine/pdf_compile.hpp"
#include "platform/text_replace.hpp"

namespace parvel::codex_export {

namespace uni = tiptap::uni;
using typst_markup::typst_string_escape;

namespace {

// The page, the colours and the layout definitions every sheet uses.
// "__FOOTER__" and "__DOC_TITLE__" are filled in, in that order.
constexpr const char* kHead = R"(
#set document(title: "__DOC_TITLE__")
#set page(
  paper: "a4",
  margin: (top: 16mm, bottom: 16mm, x: 16mm),
  footer: context {
    let pg = counter(page).get().first()
    line(length: 100%, stroke: 0.4pt + rgb("#ded7cc"))
    v(3pt)
    grid(columns: (1fr, auto),
      align(left, text(font: "Inter", size: 7.5pt, fill: rgb("#8c8378"), tracking: 0.08em)[__FOOTER__]),
      align(right, text(font: "Inter", size: 7.5pt, fill: rgb("#8c8378"))[#pg]),
    )
  },
)
#set text(font: "EB Garamond", size: 10.5pt, fill: rgb("#1f1b17"), lang: "en")
#set par(leading: 0.68em, spacing: 0.9em, justify: false)

#let ink   = rgb("#1f1b17")
#let muted = rgb("#7a7168")
#let faint = rgb("#a8a096")
#let hair  = rgb("#ded7cc")

#let lbl(s) = text(font: "Inter", size: 7pt, weight: "semibold", tracking: 0.13em, fill: muted)[#upper(s)]
#let eyebrow(s, c) = text(font: "Inter", size: 7.5pt, weight: "medium", tracking: 0.16em, fill: c)[#upper(s)]

#let pill(s, c) = box(
  fill: c, radius: 2.5pt, inset: (x: 7pt, y: 3.5pt), baseline: 1pt,
  text(font: "Inter", size: 7pt, weight: "bold", tracking: 0.11em, fill: white)[#upper(s)],
)

#let grouphead(s) = block(above: 26pt, below: 13pt, width: 100%,
  grid(columns: (auto, 1fr), column-gutter: 10pt, align: horizon,
    text(font: "Cormorant Garamond", size: 14pt, weight: "semibold", fill: ink)[#s],
    line(length: 100%, stroke: 0.5pt + hair),
  ))

#let untitledhead() = block(above: 24pt, below: 13pt, width: 100%,
  line(length: 100%, stroke: 0.5pt + hair))

#let vital(label, value) = block(breakable: false)[
  #lbl(label)
  #v(3pt, weak: true)
  #text(size: 11pt, fill: ink)[#value]
]

#let longfield(label, paras) = block(above: 16pt, below: 16pt, breakable: true, width: 100%)[
  #if label != "" [
    #lbl(label)
    #v(4.5pt, weak: true)
  ]
  #for p in paras [#par(text(size: 10.5pt, fill: ink)[#p])]
]

#let lede(paras) = block(above: 20pt, below: 4pt, breakable: true, width: 100%)[
  #for p in paras [#par(text(size: 11.5pt, fill: ink.lighten(8%))[#p])]
]

#let mention(name, n) = grid(
  columns: (auto, 1fr, auto), column-gutter: 6pt, align: (left + bottom, center + bottom, right + bottom),
  text(size: 10pt)[#name],
  box(width: 100%, inset: (bottom: 3.5pt), line(length: 100%, stroke: (paint: hair, thickness: 0.5pt, dash: "dotted"))),
  text(font: "Inter", size: 8pt, fill: faint)[#n],
)

#let portrait-box(path, w) = box(clip: true, radius: 3pt, width: w, height: w,
  image(path, width: 100%, height: 100%, fit: "cover"))

#let initials-box(letters, w, tint, c) = box(
  fill: tint, radius: 3pt, width: w, height: w,
  align(center + horizon, text(font: "Cormorant Garamond", size: 30pt, weight: "medium", fill: c)[#letters]),
)
)";

// A string literal in content: #"..."
std::string content_string(std::string_view text) { return "#\"" + typst_string_escape(text) + "\""; }

// A picture path for image(). Paths here already use forward slashes, and a
// backslash is an ordinary character of a file name: it is escaped like a
// quote, not turned into a separator (which would name another file).
std::string picture_path_text(const std::filesystem::path& path) { return typst_string_escape(path_text(path)); }

struct Sheet {
  std::string& out;
  void line(std::string_view text) {
    out += text;
    out += '\n';
  }
};

void write_fields_grid(Sheet& m, const char* grid_open, const std::vector<const SheetField*>& fields) {
  m.line(grid_open);
  for (const SheetField* f : fields)
    m.line("  vital(\"" + typst_string_escape(f->label) + "\", \"" + typst_string_escape(trimmed(f->value)) + "\"),");
  m.line(")");
}

void write_entry(Sheet& m, const CodexBook& book, const SheetEntry& e) {
  m.line("#heading(level: 2)[" + content_string(e.name) + "]");
  const std::string c = normalize_role_color(e.role_color);
  std::optional<std::filesystem::path> portrait;
  if (e.portrait) portrait = resolve_project_image(book.project_root, *e.portrait);

  m.line("#line(length: 100%, stroke: 2pt + rgb(\"" + c + "\"))");
  m.line("#v(9pt)");
  m.line("#block(width: 100%, fill: rgb(\"" + c + "\").lighten(92%), radius: 4pt, inset: (x: 8mm, y: 7mm))[");
  m.line("#grid(columns: (32mm, 1fr), column-gutter: 8mm, align: horizon,");
  if (portrait) {
    m.line("  portrait-box(\"" + picture_path_text(*portrait) + "\", 32mm),");
  } else {
    m.line("  initials-box(\"" + typst_string_escape(sheet_initials(e.name)) + "\", 32mm, rgb(\"" + c +
           "\").lighten(78%), rgb(\"" + c + "\").darken(12%)),");
  }
  m.line("  [");
  if (!is_blank(e.section)) {
    m.line("    #eyebrow(\"" + typst_string_escape(e.section) + "\", rgb(\"" + c + "\").darken(18%))");
    m.line("    #v(4pt, weak: true)");
  }
  m.line("    #text(font: \"Cormorant Garamond\", size: 30pt, weight: \"semibold\", fill: ink)[" + content_string(e.name) +
         "]");
  if (!is_blank(e.role)) {
    m.line("    #v(6pt, weak: true)");
    m.line("    #pill(\"" + typst_string_escape(e.role) + "\", rgb(\"" + c + "\"))");
  }
  if (!e.aliases.empty()) {
    std::string joined;
    for (size_t i = 0; i < e.aliases.size(); ++i) {
      if (i > 0) joined += " \u00B7 ";
      joined += e.aliases[i];
    }
    m.line("    #v(7pt, weak: true)");
    m.line("    #text(size: 9.5pt, style: \"italic\", fill: muted)[also known as " + content_string(joined) + "]");
  }
  if (!is_blank(e.summary)) {
    m.line("    #v(8pt, weak: true)");
    m.line("    #text(size: 11pt, fill: ink.lighten(12%))[" + content_string(trimmed(e.summary)) + "]");
  }
  m.line("  ],");
  m.line(")");
  m.line("]");

  std::vector<const SheetField*> facts;
  for (const SheetField& f : e.identity)
    if (!is_blank(f.value)) facts.push_back(&f);
  if (!facts.empty()) {
    m.line("#v(13pt)");
    m.line("#line(length: 100%, stroke: 0.5pt + hair)");
    m.line("#v(11pt)");
    write_fields_grid(m, "#grid(columns: (1fr, 1fr, 1fr), column-gutter: 7mm, row-gutter: 11pt,", facts);
    m.line("#v(11pt)");
    m.line("#line(length: 100%, stroke: 0.5pt + hair)");
  }

  if (!is_blank(e.description)) m.line("#lede(" + typst_string_array(text_paragraphs(e.description)) + ")");

  for (const SheetGroup& g : e.groups) {
    std::vector<const SheetField*> short_fields, long_fields;
    for (const SheetField& f : g.fields) {
      if (is_blank(f.value)) continue;
      (f.long_ ? long_fields : short_fields).push_back(&f);
    }
    if (short_fields.empty() && long_fields.empty()) continue;
    const std::string title = trimmed(g.title);
    m.line(title.empty() ? "#untitledhead()" : "#grouphead(\"" + typst_string_escape(title) + "\")");
    if (!short_fields.empty()) {
      write_fields_grid(m, "#grid(columns: (1fr, 1fr), column-gutter: 8mm, row-gutter: 10pt,", short_fields);
      if (!long_fields.empty()) m.line("#v(6pt)");
    }
    for (const SheetField* f : long_fields)
      m.line("#longfield(\"" + typst_string_escape(f->label) + "\", " + typst_string_array(text_paragraphs(f->value)) +
             ")");
  }

  const std::vector<std::filesystem::path> gallery = db::collect_codex_pdf_images(
      e.gallery, [&](const std::string& name) { return resolve_project_image(book.project_root, name); });
  if (!gallery.empty()) {
    m.line("#grouphead(\"Gallery\")");
    m.line("#grid(columns: (1fr, 1fr, 1fr), column-gutter: 5mm, row-gutter: 5mm,");
    for (const auto& p : gallery)
      m.line("  box(clip: true, radius: 3pt, width: 100%, height: 42mm, image(\"" + picture_path_text(p) +
             "\", width: 100%, height: 100%, fit: \"cover\")),");
    m.line(")");
  }

  std::vector<const SheetAppearance*> mentions;
  uint32_t sum = 0;
  for (const SheetAppearance& a : e.appears_in)
    if (a.count != 0) {
      mentions.push_back(&a);
      sum += a.count;  // wraps like the stored 32-bit count
    }
  if (!mentions.empty()) {
    m.line("#grouphead(\"Mentions\")");
    m.line("#text(font: \"Inter\", size: 8pt, fill: faint)[" + std::to_string(sum) + (sum == 1 ? " mention" : " mentions") +
           " across " + std::to_string(mentions.size()) + (mentions.size() == 1 ? " chapter" : " chapters") + "]");
    m.line("#v(9pt)");
    m.line("#grid(columns: (1fr, 1fr), column-gutter: 10mm, row-gutter: 7pt,");
    for (const SheetAppearance* a : mentions)
      m.line("  mention(\"" + typst_string_escape(a->name) + "\", " + std::to_string(a->count) + "),");
    m.line(")");
  }
}

}  // namespace

std::string typst_string_array(const std::vector<std::string>& texts) {
  std::string out = "(";
  for (const std::string& t : texts) out += "\"" + typst_string_escape(t) + "\", ";
  out += ")";
  return out;
}

std::string sheet_initials(std::string_view name) {
  std::vector<std::string_view> words;
  size_t i = 0, start = std::string_view::npos;
  while (i < name.size()) {
    const size_t at = i;
    const char32_t c = uni::next_cp(name, i);
    if (uni::is_white_space(c)) {
      if (start != std::string_view::npos) words.push_back(name.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) words.push_back(name.substr(start));
  if (words.empty()) return "\u00B7";
  auto first_upper = [](std::string_view w) {
    size_t j = 0;
    return uni::upper_case_of(uni::next_cp(w, j));
  };
  std::string out = first_upper(words.front());
  if (words.size() >= 2) out += first_upper(words.back());
  return out;
}

std::string write_codex_pdf(const CodexBook& book) {
  std::string a = trimmed(book.title);
  if (a.empty()) a = "Codex";
  std::string b;
  if (book.front_matter) {
    b = a + " \u2014 Codex";
  } else if (!book.entries.empty() && !is_blank(book.entries.front().name)) {
    b = trimmed(book.entries.front().name);
  } else {
    b = a;
  }

  std::string out = kHead;
  platform::replace_all(out, "__FOOTER__", content_string(a));
  platform::replace_all(out, "__DOC_TITLE__", typst_string_escape(b));
  out += "\n#show heading: it => box(height: 0pt, width: 0pt, clip: true, hide(it))\n\n";
  Sheet m{out};

  if (book.front_matter) {
    m.line("#page(footer: none)[");
    m.line("  #v(1fr)");
    m.line("  #align(center)[");
    m.line("    #eyebrow(\"The Codex\", faint)");
    m.line("    #v(14pt)");
    m.line("    #text(font: \"Cormorant Garamond\", size: 42pt, weight: \"semibold\")[" + content_string(trimmed(book.title)) +
           "]");
    if (!is_blank(book.subtitle)) {
      m.line("    #v(10pt)");
      m.line("    #text(size: 12pt, style: \"italic\", fill: muted)[" + content_string(trimmed(book.subtitle)) + "]");
    }
    m.line("    #v(18pt)");
    m.line("    #line(length: 22%, stroke: 1pt + rgb(\"#8a7a63\"))");
    m.line("  ]");
    m.line("  #v(1.35fr)");
    m.line("]");
    m.line("#page(footer: none)[");
    m.line("  #text(font: \"Cormorant Garamond\", size: 24pt, weight: \"semibold\")[Contents]");
    m.line("  #v(6pt)");
    m.line("  #line(length: 100%, stroke: 0.5pt + hair)");
    m.line("  #v(16pt)");
    m.line("  #show outline.entry.where(level: 1): it => block(above: 20pt, below: 9pt, lbl(it.element.body))");
    m.line("  #show outline.entry.where(level: 2): it => block(above: 7pt, below: 0pt, mention(it.element.body, "
           "it.page()))");
    m.line("  #outline(title: none, depth: 2)");
    m.line("]");
    m.line("#counter(page).update(1)");
  }

  std::string last_section;
  for (size_t i = 0; i < book.entries.size(); ++i) {
    const SheetEntry& e = book.entries[i];
    if (i > 0) m.line("#pagebreak()");
    if (book.front_matter && e.section != last_section && !is_blank(e.section)) {
      last_section = e.section;
      m.line("#heading(level: 1)[" + content_string(trimmed(e.section)) + "]");
    }
    write_entry(m, book, e);
  }
  if (book.entries.empty()) m.line("#align(center + horizon)[#text(size: 11pt, fill: muted)[This Codex is empty.]]");
  return out;
}

Result<std::string> compile_codex_pdf(const CodexBook& book, std::shared_ptr<typst_engine::FontCacheView> fonts) {
  typst_markup::typst_tls_reset_file_root();
  std::string markup = write_codex_pdf(book);
  auto world = typst_engine::BookWorld::make(std::move(markup), std::move(fonts));
  PARVEL_TRY(typst_engine::PdfRun run, typst_engine::run_typst_compile_catching_panics(std::move(world)));
  return std::move(run.pdf);
}

}  // namespace parvel::codex_export
