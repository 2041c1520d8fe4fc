// The argument record of every compile and export: what to build, for which
// store, where to write it, the book's metadata, the switches of the compile
// and, optionally, the book style and the ticked binder items.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "json/shared_records.hpp"
#include "paper/paper_size.hpp"
#include "theme_config/style.hpp"

namespace parvel::compile {

using shared::CompileMeta;
using shared::DocxVariant;
using shared::ExportFormat;
using shared::ExportTarget;

// Reads a paper size by its names ("letter", "a4", or an object holding only
// that key with a null value).
struct PaperSizeRepr {
  static bool read(json::TextSource& s, paper::PaperSize& out);
  static bool read(json::ValueSource& s, paper::PaperSize& out);
  static json::Value to_value(paper::PaperSize v) { return paper::paper_size_to_json(v); }
  static void write(json::TextWriter& w, paper::PaperSize v) { w.string(std::string(paper::paper_size_name(v))); }
  static bool empty(paper::PaperSize) { return false; }
};

// Reads a complete book style sent with a request (null: none). The style is
// read by the book-style rules and is not completed from the defaults.
struct RequestStyleRepr {
  using Style = std::optional<theme_config::ProjectStyleConfig>;
  static bool read(json::TextSource& s, Style& out);
  static bool read(json::ValueSource& s, Style& out);
  static json::Value to_value(const Style& v);
  static void write(json::TextWriter& w, const Style& v);
  static bool empty(const Style& v) { return !v.has_value(); }
};

struct CompileOptions {
  bool scenes_on_new_page = false;
  bool include_toc = false;
  std::string project_mode;
  bool manuscript_format = false;
  paper::PaperSize paper_size = paper::PaperSize::A4;
  bool omit_struck_text = false;
};
PARVEL_JSON_RECORD(CompileOptions, "CompileOptions",
    field("scenes_on_new_page", &CompileOptions::scenes_on_new_page),
    field("include_toc", &CompileOptions::include_toc),
    field("project_mode", &CompileOptions::project_mode),
    field("manuscript_format", &CompileOptions::manuscript_format, Default(false)),
    field_via<PaperSizeRepr>("paper_size", &CompileOptions::paper_size, Default(paper::PaperSize::A4)),
    field("omit_struck_text", &CompileOptions::omit_struck_text, Default(false)))

std::string default_heading3_style();  // "Subheading 3"

// Paragraph-style names of the DOCX variant for page-layout programs.
struct InDesignStyleMap {
  std::string body;
  std::string body_first;
  std::string chapter_title;
  std::string subheading;
  std::string heading3 = "Subheading 3";
  std::string scene_break;
  std::string block_quote;
  std::string verse;
  std::string attribution;
  std::string inset;
  std::string written_note;
  std::string conversation;
  std::string letter_text;
  std::string list_bullet;
  std::string list_number;
};
PARVEL_JSON_RECORD(InDesignStyleMap, "InDesignStyleMap",
    field("body", &InDesignStyleMap::body),
    field("body_first", &InDesignStyleMap::body_first),
    field("chapter_title", &InDesignStyleMap::chapter_title),
    field("subheading", &InDesignStyleMap::subheading),
    field("heading3", &InDesignStyleMap::heading3, DefaultFn(default_heading3_style)),
    field("scene_break", &InDesignStyleMap::scene_break),
    field("block_quote", &InDesignStyleMap::block_quote),
    field("verse", &InDesignStyleMap::verse),
    field("attribution", &InDesignStyleMap::attribution),
    field("inset", &InDesignStyleMap::inset),
    field("written_note", &InDesignStyleMap::written_note),
    field("conversation", &InDesignStyleMap::conversation),
    field("letter_text", &InDesignStyleMap::letter_text),
    field("list_bullet", &InDesignStyleMap::list_bullet),
    field("list_number", &InDesignStyleMap::list_number))

// Reads a map from text to text (every value a string; a repeated key keeps
// its last value).
struct OverridesRepr {
  using Map = std::map<std::string, std::string>;
  static bool read(json::TextSource& s, Map& out);
  static bool read(json::ValueSource& s, Map& out);
  static json::Value to_value(const Map& v);
  static void write(json::TextWriter& w, const Map& v);
  static bool empty(const Map& v) { return v.empty(); }
};

// One compile or export.
struct CompileRequest {
  ExportFormat format = ExportFormat::Pdf;
  ExportTarget target = ExportTarget::Generic;
  std::string theme_id;
  std::string output_path;
  CompileMeta metadata;
  CompileOptions options;
  std::map<std::string, std::string> overrides;  // carried along, read by nothing
  std::optional<theme_config::ProjectStyleConfig> theme_config;
  std::optional<std::string> project_images_dir;
  std::optional<std::string> custom_fonts_dir;
  DocxVariant docx_variant = DocxVariant::Word;
  std::optional<InDesignStyleMap> indesign_style_map;
  std::optional<std::vector<std::string>> include_ids;  // none: the whole Draft
  std::vector<shared::CitationSource> citation_sources;
};
PARVEL_JSON_RECORD(CompileRequest, "CompileRequest",
    field("format", &CompileRequest::format),
    field("target", &CompileRequest::target),
    field("theme_id", &CompileRequest::theme_id),
    field("output_path", &CompileRequest::output_path),
    field("metadata", &CompileRequest::metadata),
    field("options", &CompileRequest::options),
    field_via<OverridesRepr>("overrides", &CompileRequest::overrides, Required),
    field_via<RequestStyleRepr>("theme_config", &CompileRequest::theme_config, Optional),
    field("project_images_dir", &CompileRequest::project_images_dir, Optional),
    field("custom_fonts_dir", &CompileRequest::custom_fonts_dir, Default()),
    field("docx_variant", &CompileRequest::docx_variant, Default(DocxVariant::Word)),
    field("indesign_style_map", &CompileRequest::indesign_style_map, Default()),
    field("include_ids", &CompileRequest::include_ids, Default()),
    field("citation_sources", &CompileRequest::citation_sources, Default()))

// The debug name of a format in log lines: "Epub", "Pdf", "Pdfa", "Docx".
std::string_view export_format_debug_name(ExportFormat f);

}  // namespace parvel::compile
