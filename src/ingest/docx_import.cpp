#include "ingest/docx_import.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <unordered_set>

#include "db/clock.hpp"
#include "db/documents.hpp"
#include "ingest/docx_reader.hpp"
#include "ingest/docx_runs.hpp"
#include "ingest/docx_styles.hpp"
#include "ingest/import_archive.hpp"
#include "ingest/import_lists.hpp"
#include "ingest/text_patterns.hpp"
#include "json/shared_records.hpp"
#include "platform/ascii.hpp"
#include "platform/paths.hpp"
#include "platform/unicode.hpp"
#include "platform/xml_reader.hpp"
#include "tiptap/copyright_placeholders.hpp"
#include "tiptap/text.hpp"
#include "tiptap/unicode.hpp"
#include "tiptap/walkers.hpp"

namespace parvel::ingest {

namespace uni = tiptap::uni;
using tiptap::TiptapMark;
using tiptap::TiptapNode;

namespace {

const TextPattern& chapter_title_pattern() {
  static const TextPattern p("(?i)^(chapter|prologue|epilogue)\\b");
  return p;
}
const TextPattern& field_marker_pattern() {
  static const TextPattern p("(?i)^\\[(Synopsis|Note)\\]\\s*(.*)$");
  return p;
}

void collect_comment_ids(const std::vector<TiptapNode>& nodes, std::unordered_set<std::string>& ids) {
  for (const auto& n : nodes) {
    for (const auto& m : n.marks) tiptap::collect_comment_id(m, ids);
    collect_comment_ids(n.content, ids);
  }
}

struct OpenComment {
  std::string anchor_id;
  std::string content;
  std::string created_at;
  std::string docx_id;
  std::string author;
  bool resolved = false;
};

// A comment is resolved when the extended record of its last paragraph says
// it is done.
bool comment_done(const docx::Package& pkg, const docx::Comment& c) {
  for (auto it = c.content.rbegin(); it != c.content.rend(); ++it) {
    if (it->kind != docx::BodyItem::Kind::Paragraph || it->paragraph.para_id.empty()) continue;
    auto done = pkg.comment_done.find(it->paragraph.para_id);
    return done != pkg.comment_done.end() && done->second;
  }
  return false;
}

std::string comment_author(const std::string& a) { return (a.empty() || a == "unnamed") ? std::string() : a; }
std::string comment_time(const std::string& d) {
  return (d.empty() || d == "1970-01-01T00:00:00Z") ? db::now_rfc3339() : d;
}

// Line breaks that open or end a paragraph part no words.
void trim_hard_breaks(std::vector<TiptapNode>& nodes) {
  while (!nodes.empty() && nodes.back().type == "hardBreak") nodes.pop_back();
  size_t lead = 0;
  while (lead < nodes.size() && nodes[lead].type == "hardBreak") ++lead;
  nodes.erase(nodes.begin(), nodes.begin() + static_cast<long>(lead));
}

// Removes the bold mark from the text nodes when every one of them has it.
void drop_bold_when_whole(std::vector<TiptapNode>& nodes) {
  auto bold = [](const TiptapMark& m) { return m.type == "bold"; };
  bool any = false;
  for (const auto& n : nodes) {
    if (n.type != "text") continue;
    if (std::none_of(n.marks.begin(), n.marks.end(), bold)) return;
    any = true;
  }
  if (!any) return;
  for (auto& n : nodes) std::erase_if(n.marks, bold);
}

struct PendingBlock {
  std::string kind;
  std::vector<TiptapNode> lines;  // a paragraph a line; code, a list or a quote inside it a block of its own
  uint64_t indent = 0;            // the first line's left indentation (twips)
  PendingList list;               // the numbered paragraphs of its style being read, a list inside it
};

struct PendingField {
  bool synopsis = true;
  std::vector<std::string> lines;
};

class Walk {
 public:
  Walk(const docx::Package& pkg, const docx::StyleTables& tables, DocxMedia& media,
       const std::map<std::string, std::string>& links, const std::optional<std::filesystem::path>& images,
       ImportFiles& files, bool own_export)
      : pkg_(pkg), tables_(tables), media_(media), links_(links), own_export_(own_export) {
    if (images) images_ = ImageImportTarget{*images, &files.written()};
    for (const auto& c : pkg.comments) comments_by_id_.emplace(c.id, &c);
    pre_id_ = new_uuid_string();
  }

  void run(const std::vector<docx::ReadingParagraph>& paragraphs, bool promote, bool own_file) {
    promote_ = promote;
    own_file_ = own_file;
    for (const auto& rp : paragraphs) paragraph(*rp.paragraph, rp.in_flow);
    close_list();
    close_block();
    end_field();
    attach_open_comments();
    replies();
  }

  // A note's paragraphs as blocks of the kinds the body's are read as
  // (code, lists, quotes); a heading in a note starts no chapter.
  std::vector<TiptapNode> note(const std::vector<docx::ReadingParagraph>& paragraphs) {
    in_note_ = true;
    for (const auto& rp : paragraphs) paragraph(*rp.paragraph, false);
    close_list();
    close_block();
    end_field();
    return std::move(pre_nodes_);
  }

  std::vector<ImportSection> take_sections() {
    std::vector<ImportSection> out;
    if (!pre_nodes_.empty() || !pre_comments_.empty()) {
      ImportSection s;
      s.id = pre_id_;
      s.title = "Prologue";
      s.nodes = std::move(pre_nodes_);
      s.synopsis = pre_synopsis_;
      s.notes = pre_notes_;
      s.comments = std::move(pre_comments_);
      s.level = 1;
      out.push_back(std::move(s));
    }
    for (auto& s : sections_) out.push_back(std::move(s));
    for (auto& s : out) settle_equation_anchors(s);
    return out;
  }

 private:
  std::vector<TiptapNode>& nodes() { return sections_.empty() ? pre_nodes_ : sections_.back().nodes; }
  void push(TiptapNode n) { nodes().push_back(std::move(n)); }

  void close_list() {
    list_.emit(nodes());
    item_marks_ = {};
  }

  // Ends the blocks being read, the quotes around the innermost one too.
  void close_block() {
    while (block_) close_inner_block();
  }

  // Ends the innermost block being read: it goes into the quote around it,
  // when one is open, else into the section.
  void close_inner_block() {
    if (!block_) return;
    PendingBlock b = std::move(*block_);
    block_.reset();
    if (!outer_blocks_.empty()) {
      block_ = std::move(outer_blocks_.back());
      outer_blocks_.pop_back();
    }
    b.list.emit(b.lines);
    if (b.lines.empty()) return;
    std::vector<TiptapNode>& into = block_ ? block_->lines : nodes();
    if (b.kind == "codeBlock") {
      if (auto code = code_of_lines(b.lines)) into.push_back(std::move(*code));
      return;
    }
    static const std::set<std::string> kOwnTypes = {"verseBlock",   "insetBlock",   "subheading",
                                                    "writtenNote", "conversation", "attributionBlock"};
    TiptapNode n(kOwnTypes.count(b.kind) ? b.kind : std::string("blockquote"));
    n.content = std::move(b.lines);
    into.push_back(std::move(n));
  }

  // A paragraph of a quote's kind (verse, inset, written note): a line of
  // the quote being read; a quote of its own inside it when it stands
  // further in than the quote's lines (word processors indent a nested
  // quote, ours by 360 twips a level); a quote after it, or after the quote
  // around it, when it stands at or left of it. A numbered paragraph in a
  // quote's style is an item of a list inside the quote, as LibreOffice and
  // our own export write a quoted list.
  void quote_paragraph(const std::string& kind_read, const docx::Paragraph& p, std::vector<TiptapNode> inline_nodes) {
    // Code in a quote is the next block of the quote it stands in.
    const bool code = kind_read == "quotedCode";
    const std::string kind = code ? std::string("blockquote") : kind_read;
    const uint64_t indent = docx::paragraph_indent_left(tables_, p).value_or(0);
    const auto num = docx::paragraph_numbering(tables_, p);
    const docx::NumberingLevel* level = num && num->num_id != 0 ? docx::numbering_level(tables_, num->num_id, num->level)
                                                               : nullptr;
    const bool item = level != nullptr && level->num_fmt != "none" && !docx::is_blank_numbering(tables_, *num);
    if (item && tiptap::is_block_quote_type(kind)) {
      if (!block_ || !tiptap::is_block_quote_type(block_->kind)) {
        close_block();
        open_block(kind, p);
      }
      block_->list.add_levelled(LevelledItem{num->level, level->num_fmt != "bullet", std::move(inline_nodes)});
      return;
    }
    // Quotes that the paragraph stands left of, or beside, end; an empty
    // line that ends one stands between two quotes and adds nothing.
    bool ended = false;
    while (block_ && !outer_blocks_.empty() && indent <= block_->indent &&
           !(block_->kind == kind && indent == block_->indent)) {
      close_inner_block();
      ended = true;
    }
    if (ended && inline_nodes.empty()) return;
    // Quotes nest as deep as lists do; a deeper one is a line of the quote
    // around it (a file's indentation says nothing of how deep it may go).
    if (block_ && tiptap::is_block_quote_type(kind) && tiptap::is_block_quote_type(block_->kind) &&
        !block_->lines.empty() && indent > block_->indent && outer_blocks_.size() < kMaxListLevel) {
      block_->list.emit(block_->lines);
      outer_blocks_.push_back(std::move(*block_));
      block_.reset();
      open_block(kind, p);
    } else if (!block_ || block_->kind != kind) {
      close_block();
      open_block(kind, p);
    }
    block_->list.emit(block_->lines);
    if (code) code_in_quote(std::move(inline_nodes));
    else append_line(std::move(inline_nodes));
  }

  void append_line(std::vector<TiptapNode> line) {
    if (block_) block_->lines.push_back(TiptapNode::paragraph(std::move(line)));
  }

  // Opens a block run of the kind for the paragraph, at its indentation.
  void open_block(std::string kind, const docx::Paragraph& p) {
    block_ = PendingBlock{std::move(kind), {}, docx::paragraph_indent_left(tables_, p).value_or(0), {}};
  }

  // Whether a paragraph of code stands inside the quote (verse, inset,
  // written note) being read: at its indentation or further in.
  bool quote_holds_code(const docx::Paragraph& p) const {
    if (!block_ || block_->lines.empty() || block_->indent == 0) return false;
    if (block_->kind != "blockquote" && block_->kind != "verseBlock" && block_->kind != "insetBlock" &&
        block_->kind != "writtenNote")
      return false;
    const auto indent = docx::paragraph_indent_left(tables_, p);
    return indent && *indent >= block_->indent;
  }

  // Whether a paragraph of code outside any quote stands in from where its
  // style puts it, as a quote's paragraphs do: code quoted (pandoc reads it
  // so, and our own export writes a quote holding only code so).
  bool code_stands_quoted(const docx::Paragraph& p) const {
    if (!p.indent_left || !list_.empty()) return false;
    return *p.indent_left > docx::style_indent_left(tables_, p).value_or(0);
  }

  // A paragraph of code inside the quote: a block of code of its own, or,
  // holding no line break, the next line of the code before it.
  void code_in_quote(std::vector<TiptapNode> inline_nodes) {
    const bool whole = std::any_of(inline_nodes.begin(), inline_nodes.end(),
                                   [](const TiptapNode& n) { return n.type == "hardBreak"; });
    TiptapNode line = TiptapNode::paragraph(std::move(inline_nodes));
    if (!whole && !block_->lines.empty() && block_->lines.back().type == "codeBlock") {
      TiptapNode& last = block_->lines.back();
      last = TiptapNode::code_block(last.code_text() + "\n" + line.code_text());
      return;
    }
    std::vector<TiptapNode> lines;
    lines.push_back(std::move(line));
    if (auto code = code_of_lines(lines)) block_->lines.push_back(std::move(*code));
  }

  // Code: the lines of one paragraph, or of a run of paragraphs in a style
  // of code that hold no line break (a word processor's preformatted text
  // keeps a line to a paragraph). A paragraph that holds its lines with
  // breaks (pandoc's, our own) is a block of code of its own.
  void code_paragraph(std::vector<TiptapNode> inline_nodes) {
    const bool whole = std::any_of(inline_nodes.begin(), inline_nodes.end(),
                                   [](const TiptapNode& n) { return n.type == "hardBreak"; });
    if (whole || !block_ || block_->kind != "codeBlock") close_block();
    if (!block_) block_ = PendingBlock{"codeBlock", {}, 0, {}};
    append_line(std::move(inline_nodes));
    if (whole) close_block();
  }

  // The code the lines hold (their texts, a line break a line feed; marks,
  // notes and fields left), without empty lines before or after it; none
  // when there is no code.
  static std::optional<TiptapNode> code_of_lines(const std::vector<TiptapNode>& lines) {
    std::string code;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i) code += '\n';
      code += lines[i].code_text();
    }
    while (!code.empty() && code.back() == '\n') code.pop_back();
    code.erase(0, std::min(code.find_first_not_of('\n'), code.size()));
    if (uni::trim(code).empty()) return std::nullopt;
    return TiptapNode::code_block(code);
  }

  // The kinds of block a list item holds after its first paragraph.
  static bool can_continue_item(const std::string& kind) {
    return kind == "paragraph" || kind == "blockquote" || kind == "verseBlock" || kind == "insetBlock" ||
           kind == "writtenNote" || kind == "codeBlock" || kind == "quotedCode";
  }

  // Where an item of the pending numbered list starts its text: its own left
  // indentation, else its numbering level's, else its style's, else the
  // indentation every level of our own lists has.
  uint64_t item_indent(const docx::Paragraph& p, const docx::Numbering& num) const {
    if (p.indent_left) return *p.indent_left;
    if (const docx::NumberingLevel* d = docx::numbering_level(tables_, num.num_id, num.level); d && d->indent_left)
      return *d->indent_left;
    if (auto own = docx::paragraph_indent_left(tables_, p)) return *own;
    return 720 * (std::min(num.level, kMaxListLevel) + 1);
  }

  // The level of the pending list's item that the paragraph continues, when
  // it continues one: a paragraph in a numbering level that shows no mark
  // (pandoc's way) continues the last item of its level or above; one whose
  // numbering is switched off (numId 0, LibreOffice's way), or one in a
  // list paragraph style without numbering (Word's way), continues the last
  // item, or that item's nearest parent, whose text it stands under. A
  // paragraph whose numbering is switched off and that sets no indentation
  // continues the last item.
  std::optional<uint64_t> continued_level(const docx::Paragraph& p) const {
    if (list_.kind() != PendingList::Kind::Levelled) return std::nullopt;
    // The last item and its parents, deepest first.
    std::optional<uint64_t> deepest;
    for (uint64_t l = kMaxListLevel + 1; l-- > 0;)
      if (item_marks_[l]) {
        deepest = l;
        break;
      }
    if (!deepest) return std::nullopt;
    const auto num = docx::paragraph_numbering(tables_, p);
    if (num && num->num_id != 0) {
      if (!docx::is_blank_numbering(tables_, *num)) return std::nullopt;
      for (uint64_t l = std::min({num->level, kMaxListLevel, *deepest}) + 1; l-- > 0;)
        if (item_marks_[l]) return l;
      return deepest;
    }
    if (!num && !docx::is_list_paragraph_style(tables_, p)) return std::nullopt;
    const auto indent = docx::paragraph_indent_left(tables_, p);
    if (!indent) {
      if (num) return deepest;
      return std::nullopt;
    }
    for (uint64_t l = *deepest + 1; l-- > 0;)
      if (item_marks_[l] && *indent >= item_marks_[l]->indent) return l;
    return std::nullopt;
  }

  // The paragraph as a block of the item of `level`: a paragraph, or a line
  // of the quote, verse or code the item holds (the next line of one joins
  // it; code in a quote joins the quote before it); its pictures follow it
  // in the item.
  void continue_item(uint64_t level, const std::string& kind, const std::string& text,
                     std::vector<TiptapNode> inline_nodes, std::vector<TiptapNode> pictures) {
    close_block();
    end_field();
    const bool code = kind == "codeBlock";
    const bool quoted_code = kind == "quotedCode";
    const std::string type = quoted_code ? std::string("blockquote") : kind;
    std::vector<TiptapNode> blocks;
    LevelledItem* last = list_.last_levelled();
    TiptapNode* joined = nullptr;
    if (kind != "paragraph" && last != nullptr && last->continuation && last->level == level && !last->nodes.empty() &&
        last->nodes.back().type == type)
      joined = &last->nodes.back();
    if (quoted_code) {
      std::vector<TiptapNode> lines;
      lines.push_back(TiptapNode::paragraph(std::move(inline_nodes)));
      if (auto made = code_of_lines(lines)) {
        if (joined != nullptr) {
          joined->content.push_back(std::move(*made));
        } else {
          TiptapNode quote("blockquote");
          quote.content.push_back(std::move(*made));
          blocks.push_back(std::move(quote));
        }
      }
    } else if (code && joined != nullptr) {
      // The next line of the item's code, an empty one too (the code
      // before it holds its words already).
      *joined = TiptapNode::code_block(joined->code_text() + "\n" +
                                       TiptapNode::paragraph(std::move(inline_nodes)).code_text());
    } else if (code) {
      std::vector<TiptapNode> lines;
      lines.push_back(TiptapNode::paragraph(std::move(inline_nodes)));
      if (auto made = code_of_lines(lines)) blocks.push_back(std::move(*made));
    } else if (text.empty() && std::none_of(inline_nodes.begin(), inline_nodes.end(),
                                            [](const TiptapNode& n) { return n.type == "footnoteRef"; })) {
      // An empty paragraph adds nothing to the item; after a quote it stands
      // between two quotes, so a quote after it is one of its own.
      if (last != nullptr && last->continuation && last->level == level && !last->nodes.empty() &&
          tiptap::is_block_quote_type(last->nodes.back().type))
        list_.add_levelled(LevelledItem{level, last->ordered, {}, true});
    } else if (joined != nullptr) {
      joined->content.push_back(TiptapNode::paragraph(std::move(inline_nodes)));
    } else if (kind == "paragraph") {
      blocks.push_back(TiptapNode::paragraph(std::move(inline_nodes)));
    } else {
      TiptapNode block(kind);
      block.content.push_back(TiptapNode::paragraph(std::move(inline_nodes)));
      blocks.push_back(std::move(block));
    }
    for (auto& picture : pictures) blocks.push_back(std::move(picture));
    if (blocks.empty()) return;
    const bool ordered = level <= kMaxListLevel && item_marks_[level] && item_marks_[level]->ordered;
    list_.add_levelled(LevelledItem{level, ordered, std::move(blocks), true});
  }

  void end_field() {
    if (!field_) return;
    PendingField f = std::move(*field_);
    field_.reset();
    if (f.lines.empty()) return;
    std::string joined;
    for (size_t i = 0; i < f.lines.size(); ++i) joined += (i ? "\n" : "") + f.lines[i];
    if (f.synopsis) {
      (sections_.empty() ? pre_synopsis_ : sections_.back().synopsis) = std::move(joined);
      return;
    }
    // Every marked note is kept: a later one follows the earlier ones.
    std::string& notes = sections_.empty() ? pre_notes_ : sections_.back().notes;
    if (!notes.empty()) notes += "\n\n";
    notes += joined;
  }

  void attach(const OpenComment& c, std::string anchor) {
    ImportComment ic{anchor, c.content, c.created_at, c.author, c.resolved};
    const std::string doc_id = sections_.empty() ? pre_id_ : sections_.back().id;
    (sections_.empty() ? pre_comments_ : sections_.back().comments).push_back(std::move(ic));
    imported_[c.docx_id] = {std::move(anchor), doc_id};
  }

  void attach_open_comments() {
    for (const auto& c : open_) attach(c, c.anchor_id);
    open_.clear();
  }

  std::string heading_label(const docx::Paragraph& p) {
    auto num = docx::paragraph_numbering(tables_, p);
    if (!num || num->num_id == 0) return "";
    auto a = tables_.nums.find(num->num_id);
    if (a == tables_.nums.end()) return "";
    const uint64_t A = a->second;
    const uint64_t L = std::min(num->level, kMaxListLevel);
    auto d = tables_.levels.find({A, L});
    if (d == tables_.levels.end()) return "";
    const uint64_t count = counters_[{A, L}];
    const uint64_t value = d->second.start + count;
    counters_[{A, L}] = count + 1;
    for (auto it = counters_.begin(); it != counters_.end();) {
      if (it->first.first == A && it->first.second > L) it = counters_.erase(it);
      else ++it;
    }
    std::string label = d->second.level_text;
    for (uint64_t lv = 0; lv <= L; ++lv) {
      std::string number;
      if (lv == L) {
        number = format_docx_list_number(value, d->second.num_fmt);
      } else {
        auto def = tables_.levels.find({A, lv});
        auto c = counters_.find({A, lv});
        const uint64_t start = def == tables_.levels.end() ? 1 : def->second.start;
        const uint64_t n = start + (c == counters_.end() ? 1 : c->second) - 1;
        number = format_docx_list_number(n, def == tables_.levels.end() ? "decimal" : def->second.num_fmt);
      }
      const std::string token = "%" + std::to_string(lv + 1);
      std::string replaced;
      size_t pos = 0;
      for (size_t f; (f = label.find(token, pos)) != std::string::npos; pos = f + token.size())
        replaced += label.substr(pos, f - pos) + number;
      replaced += label.substr(pos);
      label = std::move(replaced);
    }
    return std::string(uni::trim(label));
  }

  void paragraph(const docx::Paragraph& p, bool in_flow) {
    const std::string style_id = p.style_id.value_or("Normal");
    if (docx::is_toc_style(style_id)) return;
    if (auto s = tables_.styles.find(style_id); s != tables_.styles.end() && docx::is_toc_style(s->second.name)) return;
    // Our own export's title block is made from the book's details (title,
    // subtitle, author), which the project holds already: no chapter.
    if (own_export_ && (style_id == "Title" || style_id == "Subtitle")) return;
    std::string kind = docx::paragraph_block_kind(tables_, p);
    // Only a heading in the document's own flow starts a part or chapter: a
    // heading style or outline level in a table cell, a text box or a frame
    // (a letterhead's lines) is text of the chapter it stands in.
    if (!in_flow && (kind == "h1" || kind == "h2")) kind = "paragraph";
    // The program's own manuscripts write chapters as "Heading 1" and the
    // subheadings inside them as "Heading 2"; a chapter of a part is a
    // "Heading 2" that opens a page.
    if (own_file_ && kind == "h2" && style_id == "Heading2" && !p.page_break_before) kind = "subheading";
    page_break_ = p.page_break_before || p.has_section_properties;
    // Code in a quote, marked by a quote's style for code (our own export's).
    if (kind == "blockquote" && docx::style_quotes_code(tables_, p)) kind = "quotedCode";

    std::vector<TiptapNode> inline_nodes, images;
    std::string raw_text;
    std::vector<OpenComment> closed;
    std::vector<std::string> equation_ids;
    for (const auto& c : p.children) {
      switch (c.kind) {
        case docx::ParagraphChild::Kind::Run:
        case docx::ParagraphChild::Kind::Insertion:
          for (const auto& run : c.runs) {
            std::vector<std::string> open_ids;
            for (const auto& oc : open_) open_ids.push_back(oc.anchor_id);
            // An equation carries a comment of its own, so that the writer
            // finds each one in the list of comments and checks its text (a
            // note's text carries no comments).
            if (run.math && !in_note_) {
              equation_ids.push_back(new_uuid_string());
              open_ids.push_back(equation_ids.back());
            }
            docx_run_to_nodes(run, images_ ? &*images_ : nullptr, inline_nodes, images, open_ids, media_,
                              link_mark(c.link_rel_id));
            for (const auto& rc : run.children) {
              if (rc.kind == docx::RunChild::Kind::Text) raw_text += rc.text;
              // Tabs and breaks part words in the paragraph's text too.
              if (rc.kind == docx::RunChild::Kind::Tab || rc.kind == docx::RunChild::Kind::Break) raw_text += ' ';
              if (rc.kind == docx::RunChild::Kind::Break && rc.type == "page") page_break_ = true;
            }
          }
          break;
        case docx::ParagraphChild::Kind::CommentStart: {
          if (in_note_) break;
          OpenComment oc;
          oc.anchor_id = new_uuid_string();
          oc.docx_id = c.comment_id;
          auto it = comments_by_id_.find(c.comment_id);
          const docx::Comment* cm = it == comments_by_id_.end() ? nullptr : it->second;
          oc.content = cm ? docx::docx_paragraph_text(cm->content) : std::string();
          oc.author = comment_author(cm ? cm->author : std::string());
          oc.created_at = comment_time(cm ? cm->date : std::string());
          oc.resolved = cm != nullptr && comment_done(pkg_, *cm);
          open_.push_back(std::move(oc));
          break;
        }
        case docx::ParagraphChild::Kind::CommentEnd:
          for (size_t i = open_.size(); i-- > 0;) {
            if (open_[i].docx_id == c.comment_id) {
              closed.push_back(std::move(open_[i]));
              open_.erase(open_.begin() + static_cast<long>(i));
              break;
            }
          }
          break;
        default:
          break;
      }
    }
    trim_hard_breaks(inline_nodes);
    holds_pictures_ = !images.empty();
    // Comments that ended here: anchored on the paragraph's marked text, or on
    // the document as a whole when none of its text carries them.
    std::unordered_set<std::string> marked;
    collect_comment_ids(inline_nodes, marked);
    for (auto& c : closed) attach(c, marked.count(c.anchor_id) ? c.anchor_id : std::string("global"));
    // An equation that gave no text needs no comment.
    std::erase_if(equation_ids, [&](const std::string& id) { return !marked.count(id); });

    const std::string text(uni::trim(raw_text));
    if (promote_ && in_flow && kind == "paragraph" && uni::count_code_points(text) <= 80 &&
        chapter_title_pattern().matches_start(text) && !text.ends_with(".") && !text.ends_with(","))
      kind = "h1";

    if (kind == "h1" || kind == "h2") {
      const std::string label = heading_label(p);
      const std::string title = text.empty() ? label : text;
      close_list();
      close_block();
      end_field();
      attach_open_comments();
      if (!title.empty()) {
        ImportSection s;
        s.id = new_uuid_string();
        s.title = title;
        s.level = kind == "h1" ? 1 : 2;
        sections_.push_back(std::move(s));
      }
    } else if (auto level = can_continue_item(kind) ? continued_level(p) : std::nullopt) {
      continue_item(*level, kind, text, std::move(inline_nodes), std::move(images));
      images.clear();
    } else if (kind == "codeBlock" && quote_holds_code(p)) {
      code_in_quote(std::move(inline_nodes));
    } else if (kind == "codeBlock" && code_opens_item(p, text, inline_nodes)) {
    } else if (kind == "codeBlock" && code_stands_quoted(p)) {
      end_field();
      close_list();
      close_block();
      open_block("blockquote", p);
      code_in_quote(std::move(inline_nodes));
    } else if (kind == "codeBlock") {
      end_field();
      close_list();
      code_paragraph(std::move(inline_nodes));
    } else if (kind == "subheading") {
      close_list();
      close_block();
      end_field();
      if (!inline_nodes.empty()) {
        // A subheading set in bold throughout is bold by its kind (word
        // processors set headings so): its text carries no mark of its own.
        drop_bold_when_whole(inline_nodes);
        TiptapNode sub = TiptapNode::subheading(std::move(inline_nodes));
        // Its level below the section it stands in: the second level under
        // a chapter, the third under a chapter of a part.
        const int section = sections_.empty() ? 1 : sections_.back().level;
        if (docx::subheading_level(tables_, p) - section >= 2) sub.set_attr("level", json::Value(3));
        push(std::move(sub));
      }
    } else if (kind == "verseBlock" || kind == "blockquote" || kind == "insetBlock" || kind == "writtenNote" ||
               kind == "conversation" || kind == "quotedCode") {
      end_field();
      close_list();
      quote_paragraph(kind, p, std::move(inline_nodes));
    } else if (kind == "attributionBlock") {
      close_list();
      close_block();
      end_field();
      if (!inline_nodes.empty()) push(TiptapNode::attribution_block(std::move(inline_nodes)));
    } else {
      ordinary(p, text, std::move(inline_nodes));
    }
    if (opened_item_ && !images.empty()) {
      // The pictures of an item's numbered paragraph are blocks of the item.
      list_.add_levelled(LevelledItem{opened_item_->first, opened_item_->second, std::move(images), true});
      images.clear();
    }
    opened_item_.reset();
    // A quote's pictures stand in it (our own export indents them with it).
    const bool in_quote = block_ && tiptap::is_block_quote_type(block_->kind);
    for (auto& img : images) {
      if (in_quote) block_->lines.push_back(std::move(img));
      else push(std::move(img));
    }
    // After the paragraph has gone where it belongs: an equation in a
    // heading goes with the section that heading opens.
    for (auto& id : equation_ids) {
      (sections_.empty() ? pre_comments_ : sections_.back().comments)
          .push_back(ImportComment{id, kEquationComment, db::now_rfc3339(), "", false});
      equations_.insert(std::move(id));
    }
  }

  // An equation whose text did not stay in the section's text (a heading's,
  // which became the title) is a comment on the document as a whole.
  void settle_equation_anchors(ImportSection& s) const {
    if (equations_.empty()) return;
    std::unordered_set<std::string> marked;
    collect_comment_ids(s.nodes, marked);
    for (auto& c : s.comments)
      if (equations_.count(c.anchor_id) && !marked.count(c.anchor_id)) c.anchor_id = "global";
  }

  void ordinary(const docx::Paragraph& p, const std::string& text, std::vector<TiptapNode> inline_nodes) {
    if (text.empty() && word_item(p, inline_nodes)) return;
    if (text.empty()) {
      end_field();
      // A note reference standing alone keeps its note.
      const bool lone_note = std::any_of(inline_nodes.begin(), inline_nodes.end(),
                                         [](const TiptapNode& n) { return n.type == "footnoteRef"; });
      if (lone_note && block_) {
        append_line(std::move(inline_nodes));
      } else if (lone_note) {
        close_list();
        push(TiptapNode::paragraph(std::move(inline_nodes)));
      } else if (block_ && tiptap::is_block_quote_type(block_->kind) && !holds_pictures_) {
        // An empty paragraph of the body between quote paragraphs stands
        // between two quotes (word processors show the gap, pandoc reads two).
        close_list();
        close_block();
      } else {
        if (block_ && !holds_pictures_) append_line({});
        if (page_break_) {
          close_list();
          close_block();
        }
      }
      return;
    }
    if (word_item(p, inline_nodes)) return;
    if (text == "***" || text == "* * *") {
      close_list();
      close_block();
      end_field();
      push(TiptapNode::horizontal_rule());
      return;
    }
    // A [Synopsis] or [Note] paragraph and the lines after it fill the
    // section's synopsis or notes, and stay in the text as they stand: what
    // reads as a marker may be the book's own words (an admonition's title).
    if (auto m = field_marker_pattern().match(text)) {
      close_list();
      close_block();
      end_field();
      PendingField f;
      f.synopsis = platform::ascii_iequal((*m)[1].value_or(""), "synopsis");
      std::string content(uni::trim((*m)[2].value_or("")));
      if (!content.empty()) f.lines.push_back(std::move(content));
      field_ = std::move(f);
      return plain_paragraph(p, std::move(inline_nodes));
    }
    if (auto m = block_marker_pattern().match(text)) {
      close_list();
      close_block();
      end_field();
      open_block(docx::own_style_to_block_kind((*m)[1].value_or("")), p);
      std::string content(uni::trim((*m)[2].value_or("")));
      if (!content.empty()) append_line({TiptapNode::text_from_str(content)});
      return;
    }
    if (auto item = typed_list_item(text, list_)) {
      close_block();
      end_field();
      add_typed_list_item(list_, *item, std::move(inline_nodes), nodes());
      return;
    }
    if (field_) field_->lines.push_back(text);
    plain_paragraph(p, std::move(inline_nodes));
  }

  // A paragraph in a numbering level that shows its number or mark: an item
  // of the list being read, an empty one too (Word's for an item that opens
  // with a list of its own). A level that shows nothing makes no item (in a
  // list it continues an item, above). False, the nodes untouched, for any
  // other paragraph.
  bool word_item(const docx::Paragraph& p, std::vector<TiptapNode>& inline_nodes) {
    const auto num = docx::paragraph_numbering(tables_, p);
    if (!num || num->num_id == 0) return false;
    bool ordered = false;
    if (const docx::NumberingLevel* d = docx::numbering_level(tables_, num->num_id, num->level)) {
      if (d->num_fmt == "none" || docx::is_blank_numbering(tables_, *num)) return false;
      ordered = d->num_fmt != "bullet";
    }
    close_block();
    end_field();
    if (list_.kind() != PendingList::Kind::Levelled) close_list();
    const uint64_t level = std::min(num->level, kMaxListLevel);
    item_marks_[level] = ItemMark{item_indent(p, *num), ordered};
    for (uint64_t deeper = level + 1; deeper <= kMaxListLevel; ++deeper) item_marks_[deeper].reset();
    list_.add_levelled(LevelledItem{num->level, ordered, std::move(inline_nodes)});
    opened_item_ = std::make_pair(level, ordered);
    return true;
  }

  // A numbered paragraph of code: an item that opens with the code, as Word
  // and pandoc write one (its first paragraph empty, as the editor's item
  // holds one). False, the nodes untouched, for any other paragraph.
  bool code_opens_item(const docx::Paragraph& p, const std::string& text, std::vector<TiptapNode>& inline_nodes) {
    std::vector<TiptapNode> none;
    if (!word_item(p, none)) return false;
    opened_item_.reset();
    const uint64_t level = std::min(docx::paragraph_numbering(tables_, p)->level, kMaxListLevel);
    continue_item(level, "codeBlock", text, std::move(inline_nodes), {});
    return true;
  }

  void plain_paragraph(const docx::Paragraph& p, std::vector<TiptapNode> inline_nodes) {
    close_list();
    close_block();
    TiptapNode para = TiptapNode::paragraph(std::move(inline_nodes));
    auto align = docx::paragraph_alignment(tables_, p);
    if (align == "right" || align == "end") para.set_attr("textAlign", json::Value("right"));
    else if (align == "center") para.set_attr("textAlign", json::Value("center"));
    push(std::move(para));
  }

  void replies() {
    std::map<std::string, std::string> comment_of_para;  // paraId -> comment id
    for (const auto& c : pkg_.comments)
      for (const auto& item : c.content)
        if (item.kind == docx::BodyItem::Kind::Paragraph && !item.paragraph.para_id.empty())
          comment_of_para[item.paragraph.para_id] = c.id;
    for (const auto& c : pkg_.comments) {
      if (imported_.count(c.id)) continue;
      const std::pair<std::string, std::string>* parent = nullptr;
      for (const auto& item : c.content) {
        if (item.kind != docx::BodyItem::Kind::Paragraph) continue;
        auto ext = pkg_.reply_parent.find(item.paragraph.para_id);
        if (ext == pkg_.reply_parent.end()) continue;
        auto owner = comment_of_para.find(ext->second);
        if (owner == comment_of_para.end()) continue;
        auto imp = imported_.find(owner->second);
        if (imp == imported_.end()) continue;
        parent = &imp->second;
        break;
      }
      if (parent == nullptr) continue;
      std::string content = docx::docx_paragraph_text(c.content);
      if (content.starts_with("Reply to ")) {
        if (size_t at = content.find("): "); at != std::string::npos) {
          std::string rest(uni::trim_start(std::string_view(content).substr(at + 3)));
          if (!rest.empty()) {
            size_t q2 = rest.size() > 1 && rest.front() == '"' ? rest.find('"', 1) : std::string::npos;
            std::string after = q2 == std::string::npos ? std::string() : std::string(uni::trim_start(rest.substr(q2 + 1)));
            content = !after.empty() ? after : rest;
          }
        }
      }
      ImportComment ic{parent->first, content, comment_time(c.date), comment_author(c.author), comment_done(pkg_, c)};
      bool placed = false;
      for (auto& s : sections_) {
        if (s.id == parent->second) {
          s.comments.push_back(ic);
          placed = true;
          break;
        }
      }
      if (!placed && parent->second == pre_id_) pre_comments_.push_back(ic);
    }
  }

  // The link mark of a hyperlink to an outside address.
  std::optional<TiptapMark> link_mark(const std::string& rel_id) const {
    if (rel_id.empty()) return std::nullopt;
    auto it = links_.find(rel_id);
    if (it == links_.end()) return std::nullopt;
    TiptapMark link("link");
    link.set_attr("href", json::Value(it->second));
    link.set_attr("linkType", json::Value("external"));
    return link;
  }

  const docx::Package& pkg_;
  const docx::StyleTables& tables_;
  DocxMedia& media_;
  const std::map<std::string, std::string>& links_;
  bool own_export_ = false;
  std::optional<ImageImportTarget> images_;
  std::map<std::string, const docx::Comment*> comments_by_id_;

  std::vector<ImportSection> sections_;
  std::string pre_id_;
  std::vector<TiptapNode> pre_nodes_;
  std::string pre_synopsis_, pre_notes_;
  std::vector<ImportComment> pre_comments_;

  PendingList list_;
  // The last item of the pending numbered list and its parents, by level:
  // where their text starts (twips) and whether they are numbered.
  struct ItemMark {
    uint64_t indent = 0;
    bool ordered = false;
  };
  std::array<std::optional<ItemMark>, kMaxListLevel + 1> item_marks_;
  std::optional<PendingBlock> block_;
  std::vector<PendingBlock> outer_blocks_;  // the quotes around block_, outermost first
  // The level and kind of the item the paragraph being read opened, if any,
  // and whether that paragraph holds pictures.
  std::optional<std::pair<uint64_t, bool>> opened_item_;
  bool holds_pictures_ = false;
  std::optional<PendingField> field_;
  std::map<std::pair<uint64_t, uint64_t>, uint64_t> counters_;
  bool promote_ = false;
  bool own_file_ = false;  // written by this program (see written_by_this_program)
  bool page_break_ = false;
  bool in_note_ = false;  // reading a note, whose text carries no comments
  std::vector<OpenComment> open_;
  std::unordered_set<std::string> equations_;  // anchor ids of the equations' comments
  std::map<std::string, std::pair<std::string, std::string>> imported_;  // docx id -> (anchor, document id)
};

std::optional<std::string> entry_text(ImportArchive& archive, const std::string& name) {
  if (!archive.contains(name)) return std::nullopt;
  auto t = archive.read(name);
  if (!t.ok()) return std::nullopt;
  return std::move(*t);
}

// True when the extended properties name this program as the file's writer
// (a file saved again by a word processor names that one instead).
bool written_by_this_program(ImportArchive& archive) {
  const auto app = entry_text(archive, "docProps/app.xml");
  if (!app) return false;
  platform::XmlPullReader r(*app, platform::XmlWhitespace::Trim);
  bool in_application = false, named = false;
  while (const platform::XmlEvent* e = r.next()) {
    const std::string_view n = platform::xml_local_name(e->name);
    if (e->kind == platform::XmlEventKind::Start) in_application = n == "Application";
    else if (e->kind == platform::XmlEventKind::End) in_application = false;
    else if (in_application && e->kind == platform::XmlEventKind::Text) named = e->text == shared::kDocxApplication;
  }
  return named && !r.failed();
}

// A footnote's or endnote's paragraphs as a note document, read by the walk
// that reads the body (its links are the note part's own, which the body's
// table does not name), without the note's own number.
std::string note_doc_json(const docx::Package& pkg, const docx::StyleTables& tables, DocxMedia& media,
                          const std::optional<std::filesystem::path>& images, ImportFiles& files,
                          const std::vector<docx::BodyItem>& items) {
  std::vector<docx::ReadingParagraph> paragraphs;
  docx::collect_reading_order(items, paragraphs);
  static const std::map<std::string, std::string> no_links;
  Walk walk(pkg, tables, media, no_links, images, files, false);
  tiptap::TiptapDoc doc;
  doc.content = walk.note(paragraphs);
  // The space Word sets after the note's number.
  if (!doc.content.empty() && doc.content.front().type == "paragraph") {
    std::vector<TiptapNode>& inline_nodes = doc.content.front().content;
    while (!inline_nodes.empty() && inline_nodes.front().text) {
      std::string t(uni::trim_start(*inline_nodes.front().text));
      if (!t.empty()) {
        inline_nodes.front().text = std::move(t);
        break;
      }
      inline_nodes.erase(inline_nodes.begin());
    }
    if (inline_nodes.empty()) doc.content.erase(doc.content.begin());
  }
  if (doc.content.empty()) doc.content.push_back(TiptapNode::paragraph({}));
  return tiptap::doc_json_from_nodes(doc);
}

// Whether the package is one of our own DOCX exports: its style table holds
// the paragraph styles only our writer makes together.
bool is_own_export(const docx::StyleTables& tables) {
  for (const char* id : {"FirstParagraph", "SceneBreak", "WrittenNote", "Conversation", "LetterText"})
    if (!tables.styles.count(id)) return false;
  return true;
}

std::vector<std::string> paragraph_texts(const std::vector<TiptapNode>& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.emplace_back(uni::trim(node_raw_text(n)));
  return out;
}

// Our own export writes a copyright page as its title, the notice every
// format sets from the book's details ("Copyright © year author" and the
// preset's legal text), then the page's own text. The notice goes, since
// every export makes it anew; a page left as new projects make it (only its
// starter lines, placeholders and all) goes as a whole, since the project
// has such a page of its own. A page the writer changed stays.
void drop_own_copyright_page(std::vector<ImportSection>& sections) {
  static const std::vector<std::string> legal = [] {
    std::vector<std::string> out;
    theme_config::CopyrightConfig page;
    for (auto preset : {theme_config::CopyrightPreset::FullLegal, theme_config::CopyrightPreset::CreativeCommons}) {
      page.preset = preset;
      out.push_back(tiptap::copyright_notice(page, "", "").back());
    }
    return out;
  }();
  static const std::vector<std::string> starter =
      paragraph_texts(tiptap::parse_doc_json(tiptap::special_page_defaults("copyright").content_json).content);
  for (auto it = sections.begin(); it != sections.end(); ++it) {
    ImportSection& s = *it;
    if (s.level != 1 || chapter_kind_from_title(s.title) != std::optional<std::string>("copyright")) continue;
    if (s.nodes.empty() || s.nodes.front().type != "paragraph" ||
        !uni::trim(node_raw_text(s.nodes.front())).starts_with("Copyright \u00a9"))
      continue;
    s.nodes.erase(s.nodes.begin());
    if (!s.nodes.empty() && s.nodes.front().type == "paragraph" &&
        std::find(legal.begin(), legal.end(), uni::trim(node_raw_text(s.nodes.front()))) != legal.end())
      s.nodes.erase(s.nodes.begin());
    if (s.comments.empty() && s.synopsis.empty() && s.notes.empty() &&
        (s.nodes.empty() || paragraph_texts(s.nodes) == starter))
      sections.erase(it);
    return;  // one copyright page per export
  }
}

// The front- or back-matter kind of a section, by its title or its
// questions, when its content is what a page of that kind shows.
std::optional<std::string> section_kind(const ImportSection& s) {
  auto kind = chapter_kind_from_title(s.title);
  if (!kind && looks_like_discussion_questions(s.nodes)) kind = "book_club";
  if (!kind) return kind;
  std::vector<TiptapNode> nodes = s.nodes;
  drop_leading_title_node(nodes, s.title);
  if (!page_kind_keeps_content(*kind, nodes)) return std::nullopt;
  return kind;
}

void place_sections(DocxManuscript& m) {
  // Parts: level-1 sections that hold the level-2 sections after them.
  std::vector<std::optional<size_t>> owner(m.sections.size());
  std::set<size_t> parts;
  std::optional<size_t> last_l1;
  bool last_can_hold = false;
  for (size_t i = 0; i < m.sections.size(); ++i) {
    const auto& s = m.sections[i];
    if (s.level == 1) {
      last_l1 = i;
      last_can_hold = !section_kind(s);
    } else if (last_l1 && last_can_hold) {
      owner[i] = last_l1;
      parts.insert(*last_l1);
    }
  }
  int32_t top = 0;
  std::map<size_t, int32_t> counters;
  for (size_t i = 0; i < m.sections.size(); ++i) {
    const auto& s = m.sections[i];
    auto kind = section_kind(s);
    std::string base = "chapter";
    if (parts.count(i)) {
      const std::string own = imported_content(s.nodes);
      base = (own.find("\"text\"") != std::string::npos || own.find("\"image\"") != std::string::npos) ? "chapter"
                                                                                                        : "part";
    }
    PlacedSection p;
    p.section = &s;
    p.doc_type = kind.value_or(base);
    if (owner[i]) {
      p.parent_section = m.sections[*owner[i]].id;
      p.position = counters[*owner[i]]++;
    } else {
      p.position = top++;
    }
    m.placed.push_back(std::move(p));
  }
}

}  // namespace

// A page of questions for reading groups: three headings that ask (ending
// in "?" or opening "Q:", "Q." or "Question:"), or two headings or
// paragraphs that open so. Only the page's own top-level blocks count: a
// list of questions, or questions in a quote, are a chapter's content.
bool looks_like_discussion_questions(const std::vector<TiptapNode>& nodes) {
  int headings = 0, prefixed = 0;
  size_t asked = 0, told = 0;  // the words of the questions, of everything else
  for (const auto& n : nodes) {
    const std::string raw = node_raw_text(n);
    if (n.type != "heading" && n.type != "paragraph") {
      told += word_count(raw);
      continue;
    }
    const std::string_view t = uni::trim(raw);
    const std::string l = platform::to_lower_full(t);
    const bool prefix = l.starts_with("q:") || l.starts_with("q.") || l.starts_with("question:");
    const bool asks = n.type == "heading" && (t.ends_with("?") || prefix);
    if (asks) ++headings;
    if (prefix) ++prefixed;
    (asks || prefix ? asked : told) += word_count(t);
  }
  // The questions are the page, not the headings of answers (a FAQ's).
  return (headings >= 3 || prefixed >= 2) && told <= asked;
}

Result<DocxManuscript> convert_docx(std::string bytes, const std::optional<std::filesystem::path>& images,
                                    ImportFiles& files) {
  auto fail = [](const std::string& why) { return Err("docx parse error: " + why); };
  auto opened = ImportArchive::open(std::move(bytes), "docx");
  if (!opened.ok()) return fail("not a zip archive");
  ImportArchive& archive = *opened;
  auto pkg = docx::read_package(archive);
  if (!pkg.ok()) return fail(pkg.error());

  // Relationship media map: relationship id to the entry it names (read when
  // a picture asks for it).
  DocxMedia media(&archive);
  std::map<std::string, std::string> links;  // relationship id -> outside address
  const std::string folder = pkg->main_part.substr(0, pkg->main_part.rfind('/') == std::string::npos
                                                          ? 0
                                                          : pkg->main_part.rfind('/'));
  if (auto rels = entry_text(archive, docx::relationships_part(pkg->main_part))) {
    for (const auto& rel : docx::read_relationships(*rels)) {
      if (rel.external && !rel.id.empty() && !rel.target.empty() && rel.type.ends_with("/hyperlink"))
        links.emplace(rel.id, rel.target);
      if (rel.id.empty() || rel.target.empty() || rel.external) continue;
      const std::string entry = docx::resolve_target(folder, rel.target);
      if (archive.contains(entry)) media.add_entry(rel.id, entry);
    }
  }
  docx::StyleTables tables;
  if (auto s = entry_text(archive, folder.empty() ? "styles.xml" : folder + "/styles.xml")) docx::read_styles(*s, tables);
  if (auto n = entry_text(archive, folder.empty() ? "numbering.xml" : folder + "/numbering.xml"))
    docx::read_numbering(*n, tables);
  docx::apply_character_styles(tables, pkg->body);
  for (auto& c : pkg->comments) docx::apply_character_styles(tables, c.content);
  for (auto* notes : {&pkg->footnotes, &pkg->endnotes}) {
    const std::string type = notes == &pkg->footnotes ? "footnote" : "endnote";
    for (auto& [id, items] : *notes) {
      docx::apply_character_styles(tables, items);
      media.add_note(type, id, note_doc_json(*pkg, tables, media, images, files, items));
    }
  }

  // Chapter words are promoted only when no heading stands in the flow.
  bool promote = true;
  std::vector<docx::ReadingParagraph> paragraphs;
  docx::collect_reading_order(pkg->body, paragraphs);
  for (const auto& rp : paragraphs) {
    if (!rp.in_flow) continue;
    const std::string k = docx::paragraph_block_kind(tables, *rp.paragraph);
    if (k == "h1" || k == "h2") {
      promote = false;
      break;
    }
  }
  const bool own = is_own_export(tables);
  Walk walk(*pkg, tables, media, links, images, files, own);
  walk.run(paragraphs, promote, written_by_this_program(archive));
  DocxManuscript m;
  m.sections = walk.take_sections();
  if (own) drop_own_copyright_page(m.sections);
  place_sections(m);
  return m;
}

Result<std::string> import_docx(const ImportSource& source) {
  PARVEL_TRY(std::string bytes, read_import_file(source.source_path));
  ImportFiles files;
  PARVEL_TRY(DocxManuscript m, convert_docx(std::move(bytes), source.assets_dir, files));
  return commit_import(*source.conn, files, [&](db::Connection& conn) -> Result<std::string> {
    auto count = db::count_child_documents(conn, source.draft_folder_id);
    const std::string folder_id = new_uuid_string();
    PARVEL_CHECK(db::insert_document(conn, new_document_record(folder_id, source.draft_folder_id, import_folder_name(),
                                                               "", "folder", count.ok() ? *count : 0, "", "")));
    for (const auto& p : m.placed) {
      const ImportSection& s = *p.section;
      std::vector<TiptapNode> nodes = s.nodes;
      if (p.doc_type != "part" && p.doc_type != "chapter") drop_leading_title_node(nodes, s.title);
      headings_to_subheadings(nodes);
      PARVEL_CHECK(db::insert_document(
          conn, new_document_record(s.id, p.parent_section.value_or(folder_id), s.title, imported_content(std::move(nodes)),
                                    p.doc_type, p.position, s.synopsis, s.notes)));
      for (const auto& c : s.comments) {
        PARVEL_CHECK(conn.execute(
            "INSERT INTO comments (id, document_id, anchor_id, content, author, created_at, is_resolved)\n"
            "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
            new_uuid_string(), s.id, c.anchor_id, c.content, c.author, c.created_at, int64_t{c.resolved ? 1 : 0}));
      }
    }
    return folder_id;
  });
}

}  // namespace parvel::ingest
