// The XHTML body of one EPUB item as editor blocks: paragraphs, headings,
// block quotations, lists, rules, line breaks and pictures; bold, italic,
// underline and strike marks; and the semantic markup of e-books (epub:type
// values, Z39.98 types and class names, the "se-" classes of our own EPUB
// export among them) as verse, written notes, conversations, insets,
// attributions, subheadings and block quotations.
//
// One streaming pass keeps all white space as written (it is normalised per
// run of text). Links to outside addresses (http, https, mailto) keep their
// link mark; links within the book, spans and other attributes are dropped
// while their text stays. Notes come in at their references, also when they
// are kept in another file of the book. Tables keep their text, one paragraph
// per cell; scripts and style sheets go with their content. A page that is
// not well-formed XML is read as HTML (ingest/html_page.hpp), as e-readers
// forgive it.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ingest/import_archive.hpp"
#include "platform/xml_reader.hpp"
#include "tiptap/model.hpp"

namespace parvel::ingest {

// The pictures of an EPUB archive by exact entry name: every entry whose
// extension (after the last '.', lower-cased) is jpg, jpeg, png, gif, webp or
// svg. An entry is read the first time a chapter asks for it; one that cannot
// be read (damaged, or past the archive's entry limit) counts as absent.
class EpubImages {
 public:
  EpubImages() = default;
  explicit EpubImages(ImportArchive& archive);
  // For callers that hold the bytes already (tests, fuzzing).
  void add(std::string name, std::string bytes);
  // The bytes of the entry, or null when there is no such picture entry.
  const std::string* find(const std::string& name);

  static bool is_image_name(std::string_view entry_name);

 private:
  ImportArchive* archive_ = nullptr;
  std::unordered_map<std::string, size_t> index_;
  std::unordered_map<std::string, std::optional<std::string>> loaded_;
};

// Where a body's pictures go: none means pictures are left out.
struct EpubImageStore {
  EpubImages* images = nullptr;
  std::optional<std::filesystem::path> folder;
  std::vector<std::filesystem::path>* written = nullptr;
};

// One spine item's XHTML (already text) to block nodes. `item_folder` is the
// item's archive folder (empty at the root). Never fails.
std::vector<tiptap::TiptapNode> epub_body_to_nodes(std::string_view xhtml, std::string_view item_folder,
                                                   const EpubImageStore& store);

// Notes kept in another file than their references, by the note's archive
// path and id ("OEBPS/notes.xhtml#n1"): the note's document JSON.
using EpubOutsideNotes = std::map<std::string, std::string>;

// The notes that an item's note references point at, by key: the id alone
// for a place in the item itself, else the other file's archive path
// (normalised against the item's folder, percent-decoded), '#' and the id.
using EpubNoteKeys = std::unordered_set<std::string>;
EpubNoteKeys epub_note_references(std::string_view xhtml, std::string_view item_path);
// Whether a key names a note in another file.
bool is_outside_note_key(std::string_view key);

struct EpubBodyWithNotes {
  std::vector<tiptap::TiptapNode> blocks;  // what is left of the body
  EpubOutsideNotes taken;                  // the wanted notes found, by "path#id"
  std::optional<std::string> xml_fault;    // why the page was read as HTML, when it was
};

// The body of the item at `item_path` (whose note references are
// `references`), with the elements whose ids are wanted (notes that other
// files refer to) taken out as notes, and the references to notes of other
// files filled from `outside`. With
// `notes_only`, the body's own pictures are not stored (a file read only for
// its notes); the notes' pictures are.
EpubBodyWithNotes epub_body_with_notes(std::string_view xhtml, std::string_view item_path,
                                       const EpubImageStore& store, const EpubNoteKeys& references,
                                       const std::unordered_set<std::string>& wanted, const EpubOutsideNotes& outside,
                                       bool notes_only = false);

// The image node for a reference as written in an item (percent-decoded),
// looked up as written, against the item's folder (normalised, then not), and
// without a leading '/'; the first entry present is stored under a new name.
// None without an images folder, when no candidate is present, or when the
// first present one cannot be stored.
std::optional<tiptap::TiptapNode> resolve_epub_image(std::string_view reference, std::string_view item_folder,
                                                     const EpubImageStore& store);

// The first attribute whose lower-cased local name is "href" or "src".
const platform::XmlAttribute* find_href_or_src_attr(const std::vector<platform::XmlAttribute>& attributes);

// Invalid UTF-8 repaired with U+FFFD, then percent_decode_href.
std::string percent_decode_lossy(std::string_view raw);

// ---- The builder the body walk drives ----

enum class EpubBlock { Paragraph, Heading, Blockquote, Pre, Generic, ListItem, Typed };

struct EpubOpenBlock {
  EpubBlock kind = EpubBlock::Paragraph;
  int level = 0;          // Heading: 1 to 6
  std::string node_type;  // Typed: the node type of its container
};

struct EpubOpenList {
  std::vector<std::vector<tiptap::TiptapNode>> items;  // each item's blocks
  bool ordered = false;
  size_t depth = 0;         // element depth of the "ul" or "ol", or of the parent of stray items
  bool stray = false;       // made for "li" elements found outside any list
};

struct EpubOpenContainer {
  std::string node_type;
  std::vector<std::vector<tiptap::TiptapNode>> paragraphs;
  // The lists and code a quote (inset, written note) holds, each with the
  // number of its paragraphs before it.
  std::vector<std::pair<size_t, tiptap::TiptapNode>> inner;
  size_t depth = 0;  // element depth of the container's element
};

// The kind name of the innermost open block: "paragraph" (also for an empty
// stack and generic blocks), "h1", "h2", "h3" (levels 3 to 6), "blockquote",
// "pre", "li" or "typed".
std::string html_block_type_name(const std::vector<EpubOpenBlock>& stack);

struct EpubBodyBuilder {
  std::vector<tiptap::TiptapNode> blocks;
  std::vector<tiptap::TiptapNode> inline_nodes;
  std::string pending_text;
  std::vector<EpubOpenBlock> block_stack;
  std::vector<EpubOpenList> list_stack;
  std::optional<EpubOpenContainer> container;
  // The quotes (insets, written notes) open around the container, outermost
  // first: a quote inside a quote stays inside it.
  std::vector<EpubOpenContainer> outer_containers;
  bool bold = false, italic = false, underline = false, strike = false;
  std::optional<tiptap::TiptapMark> link;  // the outside address being read, after the other marks

  // The pending text as one marked text node: white space runs become one
  // space (not inside pre), a leading run goes where a space already stands.
  void flush_pending_text();
  // Flush, then the inline nodes become one block by the kind name, or one
  // more paragraph of the open container.
  void finish_typed_block(std::string_view kind);
  // The open container as its wrapper node, in the quote around it when one
  // is open.
  void close_container();
  // Every open container, the innermost first.
  void close_containers();
  // The innermost open list as a list node; one without items leaves nothing.
  void close_list();
};

}  // namespace parvel::ingest
