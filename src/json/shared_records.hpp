// Small records exchanged between the command surface, the interface and the
// subsystems, declared once for reading and writing (see json/record.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace parvel::shared {

// ---- Export enumerations (ordinal = declaration order) ----

enum class ExportFormat : uint8_t { Epub, Pdf, Pdfa, Docx };
PARVEL_JSON_ENUM(ExportFormat,
    variant(ExportFormat::Epub, "epub"),
    variant(ExportFormat::Pdf, "pdf"),
    variant(ExportFormat::Pdfa, "pdfa"),
    variant(ExportFormat::Docx, "docx"))

enum class ExportTarget : uint8_t { Generic, Kindle, Apple, Kobo, Print };
PARVEL_JSON_ENUM(ExportTarget,
    variant(ExportTarget::Generic, "generic"),
    variant(ExportTarget::Kindle, "kindle"),
    variant(ExportTarget::Apple, "apple"),
    variant(ExportTarget::Kobo, "kobo"),
    variant(ExportTarget::Print, "print"))

enum class DocxVariant : uint8_t { Word, Indesign };
PARVEL_JSON_ENUM(DocxVariant,
    variant(DocxVariant::Word, "word"),
    variant(DocxVariant::Indesign, "indesign"))

// The program the Word DOCX names as its writer (docProps/app.xml). The DOCX
// importer knows the program's own files by it: their "Heading 2" paragraphs
// are subheadings inside a chapter, not chapters of a part.
inline constexpr const char* kDocxApplication = "Parvel";

enum class TimelinePaper : uint8_t { Fit, A4, Letter };
PARVEL_JSON_ENUM(TimelinePaper,
    variant(TimelinePaper::Fit, "fit"),
    variant(TimelinePaper::A4, "a4"),
    variant(TimelinePaper::Letter, "letter"))

// ---- Compile results ----

struct ExportWarning {
  std::string kind;
  std::string message;
  std::optional<std::string> doc_id;  // null when the warning names no document
};
PARVEL_JSON_RECORD(ExportWarning, "ExportWarning",
    field("kind", &ExportWarning::kind),
    field("message", &ExportWarning::message),
    field("doc_id", &ExportWarning::doc_id))

struct PreflightIssue {
  std::string kind;
  std::string document;
  std::string src;
};
PARVEL_JSON_RECORD(PreflightIssue, "PreflightIssue",
    field("kind", &PreflightIssue::kind),
    field("document", &PreflightIssue::document),
    field("src", &PreflightIssue::src))

// The book metadata of a compile request or section preview.
struct CompileMeta {
  std::string title;
  std::string subtitle;
  std::string author;
  std::string publisher;
  std::string language;
  std::string year;
  bool is_fiction = true;
  std::string author_photo_path;
  std::string contact_info;
};
PARVEL_JSON_RECORD(CompileMeta, "CompileMeta",
    field("title", &CompileMeta::title),
    field("subtitle", &CompileMeta::subtitle),
    field("author", &CompileMeta::author),
    field("publisher", &CompileMeta::publisher),
    field("language", &CompileMeta::language),
    field("year", &CompileMeta::year),
    field("is_fiction", &CompileMeta::is_fiction),
    field("author_photo_path", &CompileMeta::author_photo_path, Default()),
    field("contact_info", &CompileMeta::contact_info, Default()))

// ---- Fonts ----

struct CustomFontInfo {
  std::string stem;
  std::string display;
  std::vector<std::string> variants;
  std::string asset_url;
};
PARVEL_JSON_RECORD(CustomFontInfo, "CustomFontInfo",
    field("stem", &CustomFontInfo::stem),
    field("display", &CustomFontInfo::display),
    field("variants", &CustomFontInfo::variants),
    field("asset_url", &CustomFontInfo::asset_url))

struct AvailableFont {
  std::string id;
  std::string display;
  std::string asset_url;
  std::string css_stack;
  std::vector<std::string> variants;
};
PARVEL_JSON_RECORD(AvailableFont, "AvailableFont",
    field("id", &AvailableFont::id),
    field("display", &AvailableFont::display),
    field("asset_url", &AvailableFont::asset_url),
    field("css_stack", &AvailableFont::css_stack),
    field("variants", &AvailableFont::variants))

// ---- Codex import preview ----

struct CodexImportCandidate {
  std::string id;
  std::string name;
  std::string section;
  std::string detail;
  bool already_here = false;
};
PARVEL_JSON_RECORD(CodexImportCandidate, "CodexImportCandidate",
    field("id", &CodexImportCandidate::id),
    field("name", &CodexImportCandidate::name),
    field("section", &CodexImportCandidate::section),
    field("detail", &CodexImportCandidate::detail),
    field("already_here", &CodexImportCandidate::already_here))

struct CodexImportPreview {
  std::string book;
  std::vector<CodexImportCandidate> entries;
};
PARVEL_JSON_RECORD(CodexImportPreview, "CodexImportPreview",
    field("book", &CodexImportPreview::book),
    field("entries", &CodexImportPreview::entries))

// ---- Citations ----

// One work the manuscript can cite and list in a bibliography. The project
// keeps all of them as one list (the `citation_sources` setting); a
// `citationRef` node names a source by `id`. Every key but `id` may be left
// out when read; every key is written, in this order.
struct CitationSource {
  std::string id;
  std::string source_type;  // a CSL item type name, stored as given
  std::string title;
  std::vector<std::string> authors;  // one person per entry, as written
  std::vector<std::string> editors;
  std::vector<std::string> translators;
  std::string year;  // text; the year number comes from find_year_in_text
  std::string container_title;
  std::string publisher;
  std::string publisher_place;
  std::string volume;
  std::string issue;
  std::string pages;
  std::string edition;
  std::string doi;
  std::string isbn;
  std::string url;
  std::string accessed;
  std::string genre;
  std::string organization;
  std::string note;
  bool include_uncited = false;  // listed in the bibliography even when not cited
  bool operator==(const CitationSource&) const = default;
};
PARVEL_JSON_RECORD(CitationSource, "CitationSource",
    field("id", &CitationSource::id),
    field("source_type", &CitationSource::source_type, Default()),
    field("title", &CitationSource::title, Default()),
    field("authors", &CitationSource::authors, Default()),
    field("editors", &CitationSource::editors, Default()),
    field("translators", &CitationSource::translators, Default()),
    field("year", &CitationSource::year, Default()),
    field("container_title", &CitationSource::container_title, Default()),
    field("publisher", &CitationSource::publisher, Default()),
    field("publisher_place", &CitationSource::publisher_place, Default()),
    field("volume", &CitationSource::volume, Default()),
    field("issue", &CitationSource::issue, Default()),
    field("pages", &CitationSource::pages, Default()),
    field("edition", &CitationSource::edition, Default()),
    field("doi", &CitationSource::doi, Default()),
    field("isbn", &CitationSource::isbn, Default()),
    field("url", &CitationSource::url, Default()),
    field("accessed", &CitationSource::accessed, Default()),
    field("genre", &CitationSource::genre, Default()),
    field("organization", &CitationSource::organization, Default()),
    field("note", &CitationSource::note, Default()),
    field("include_uncited", &CitationSource::include_uncited, Default(false)))

// ---- Writing history ----

// One row of the writing-burst log.
struct WritingBurst {
  int64_t id = 0;
  std::string at;
  std::string doc_id;
  std::string doc_name;
  std::string kind;
  int64_t words_added = 0;
  int64_t words_removed = 0;
  int64_t chars_added = 0;
  int64_t chars_removed = 0;
  int64_t pasted_words = 0;
  int64_t pasted_chars = 0;
  std::string place;
};
PARVEL_JSON_RECORD(WritingBurst, "WritingBurst",
    field("id", &WritingBurst::id),
    field("at", &WritingBurst::at),
    field("doc_id", &WritingBurst::doc_id),
    field("doc_name", &WritingBurst::doc_name),
    field("kind", &WritingBurst::kind),
    field("words_added", &WritingBurst::words_added),
    field("words_removed", &WritingBurst::words_removed),
    field("chars_added", &WritingBurst::chars_added),
    field("chars_removed", &WritingBurst::chars_removed),
    field("pasted_words", &WritingBurst::pasted_words),
    field("pasted_chars", &WritingBurst::pasted_chars),
    field("place", &WritingBurst::place))

// A writing burst as the editor reports it. `place` is never read: it is
// "draft" until the burst is stored.
struct NewBurst {
  std::string at;
  std::string doc_id;
  std::string doc_name;
  std::string kind;
  int64_t words_added = 0;
  int64_t words_removed = 0;
  int64_t chars_added = 0;
  int64_t chars_removed = 0;
  int64_t pasted_words = 0;
  int64_t pasted_chars = 0;
  std::string place = "draft";
};
PARVEL_JSON_RECORD(NewBurst, "NewBurst",
    field("at", &NewBurst::at),
    field("doc_id", &NewBurst::doc_id),
    field("doc_name", &NewBurst::doc_name),
    field("kind", &NewBurst::kind),
    field("words_added", &NewBurst::words_added),
    field("words_removed", &NewBurst::words_removed),
    field("chars_added", &NewBurst::chars_added),
    field("chars_removed", &NewBurst::chars_removed),
    field("pasted_words", &NewBurst::pasted_words, Default(0)),
    field("pasted_chars", &NewBurst::pasted_chars, Default(0)))

// ---- Timeline ----

struct NewTimelineEvent {
  std::string title;
  std::string description;
  std::string story_date_label;
  double story_sort_key = 0;
  std::optional<std::string> plotline_id;
  std::optional<std::string> document_id;
  std::optional<double> end_sort_key;
  // The JSON text of a list of codex entry ids, as the interface sends it.
  std::optional<std::string> linked_entry_ids;
};
PARVEL_JSON_RECORD(NewTimelineEvent, "NewTimelineEvent",
    field("title", &NewTimelineEvent::title),
    field("description", &NewTimelineEvent::description),
    field("story_date_label", &NewTimelineEvent::story_date_label),
    field("story_sort_key", &NewTimelineEvent::story_sort_key),
    field("plotline_id", &NewTimelineEvent::plotline_id),
    field("document_id", &NewTimelineEvent::document_id),
    field("end_sort_key", &NewTimelineEvent::end_sort_key),
    field("linked_entry_ids", &NewTimelineEvent::linked_entry_ids, Default()))

struct TimelinePageSpec {
  TimelinePaper paper = TimelinePaper::Fit;
  bool landscape = false;
  float margin_mm = 0;
};
PARVEL_JSON_RECORD(TimelinePageSpec, "TimelinePageSpec",
    field("paper", &TimelinePageSpec::paper),
    field("landscape", &TimelinePageSpec::landscape),
    field("margin_mm", &TimelinePageSpec::margin_mm))

struct OutlineEvent {
  std::string title;
  std::string date;
  std::string gap;
  std::string document;
  std::string characters;
  std::string notes;
};
PARVEL_JSON_RECORD(OutlineEvent, "OutlineEvent",
    field("title", &OutlineEvent::title),
    field("date", &OutlineEvent::date),
    field("gap", &OutlineEvent::gap),
    field("document", &OutlineEvent::document),
    field("characters", &OutlineEvent::characters),
    field("notes", &OutlineEvent::notes))

struct OutlinePlotline {
  std::string name;
  std::vector<OutlineEvent> events;
};
PARVEL_JSON_RECORD(OutlinePlotline, "OutlinePlotline",
    field("name", &OutlinePlotline::name),
    field("events", &OutlinePlotline::events))

struct TimelineOutline {
  std::string title;
  std::string subtitle;
  std::vector<OutlinePlotline> plotlines;
};
PARVEL_JSON_RECORD(TimelineOutline, "TimelineOutline",
    field("title", &TimelineOutline::title),
    field("subtitle", &TimelineOutline::subtitle),
    field("plotlines", &TimelineOutline::plotlines))

// ---- Codex sheets (codex exports) ----

struct SheetField {
  std::string label;
  std::string value;
  bool long_ = false;
};
PARVEL_JSON_RECORD(SheetField, "SheetField",
    field("label", &SheetField::label),
    field("value", &SheetField::value),
    field("long", &SheetField::long_, Default(false)))

struct SheetGroup {
  std::string title;
  std::vector<SheetField> fields;
};
PARVEL_JSON_RECORD(SheetGroup, "SheetGroup",
    field("title", &SheetGroup::title, Default()),
    field("fields", &SheetGroup::fields, Default()))

struct SheetAppearance {
  std::string name;
  uint32_t count = 0;
};
PARVEL_JSON_RECORD(SheetAppearance, "SheetAppearance",
    field("name", &SheetAppearance::name),
    field("count", &SheetAppearance::count))

struct SheetEntry {
  std::string name;
  std::string section;
  std::string role;
  std::string role_color;
  std::string summary;
  std::string description;
  std::vector<std::string> aliases;
  std::optional<std::string> portrait;  // image file name, or none
  std::vector<SheetField> identity;
  std::vector<SheetGroup> groups;
  std::vector<std::string> gallery;
  std::vector<SheetAppearance> appears_in;
};
PARVEL_JSON_RECORD(SheetEntry, "SheetEntry",
    field("name", &SheetEntry::name),
    field("section", &SheetEntry::section, Default()),
    field("role", &SheetEntry::role, Default()),
    field("role_color", &SheetEntry::role_color, Default()),
    field("summary", &SheetEntry::summary, Default()),
    field("description", &SheetEntry::description, Default()),
    field("aliases", &SheetEntry::aliases, Default()),
    field("portrait", &SheetEntry::portrait, Default()),
    field("identity", &SheetEntry::identity, Default()),
    field("groups", &SheetEntry::groups, Default()),
    field("gallery", &SheetEntry::gallery, Default()),
    field("appears_in", &SheetEntry::appears_in, Default()))

// The argument of the codex exports.
struct CodexBook {
  std::string title;
  std::string subtitle;
  std::vector<SheetEntry> entries;
  bool front_matter = false;
  std::string project_root;
};
PARVEL_JSON_RECORD(CodexBook, "CodexBook",
    field("title", &CodexBook::title),
    field("subtitle", &CodexBook::subtitle, Default()),
    field("entries", &CodexBook::entries),
    field("front_matter", &CodexBook::front_matter, Default(false)),
    field("project_root", &CodexBook::project_root, Default()))

// ---- Recovery ----

enum class RecoveryKind : uint8_t { Snapshot, Backup, PartialRepair, Unrecoverable };
PARVEL_JSON_ENUM(RecoveryKind,
    variant(RecoveryKind::Snapshot, "Snapshot"),
    variant(RecoveryKind::Backup, "Backup"),
    variant(RecoveryKind::PartialRepair, "PartialRepair"),
    variant(RecoveryKind::Unrecoverable, "Unrecoverable"))

// Where a document brought back by a repair came from. Snapshot and Backup
// carry a detail; the JSON object is {"kind", "detail"} with "detail" left
// out for the other two kinds.
struct RecoverySource {
  RecoveryKind kind = RecoveryKind::Unrecoverable;
  std::optional<std::string> detail;

  static RecoverySource snapshot(std::string d) { return {RecoveryKind::Snapshot, std::move(d)}; }
  static RecoverySource backup(std::string d) { return {RecoveryKind::Backup, std::move(d)}; }
  static RecoverySource partial_repair() { return {RecoveryKind::PartialRepair, std::nullopt}; }
  static RecoverySource unrecoverable() { return {RecoveryKind::Unrecoverable, std::nullopt}; }
};
PARVEL_JSON_RECORD(RecoverySource, "RecoverySource",
    field("kind", &RecoverySource::kind),
    field("detail", &RecoverySource::detail, Default(), Write::OmitIfNone))

// The short form used by recovery log lines: Snapshot("detail"),
// Backup("detail"), PartialRepair, Unrecoverable.
std::string diagnostic_text(const RecoverySource& s);

}  // namespace parvel::shared
