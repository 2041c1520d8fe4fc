/*
 * Copies chosen codex entries from another book's database into the open one, and builds the
 * preview that tells which of them the open book already has. Both paths load the other book's
 * entries and match them with the same lookup, first by id, then by mapped section and name. The
 * import goes entry by entry: section, template, portrait, the entry row, its sections and fields,
 * then the JSON field values. A section map shared by all entries is filled on the way and steers
 * the type options, which therefore come last. Database errors mostly return at once, whereas a
 * picture that can't be copied just yields no name.
 */
#include "codex_import/codex_import.hpp"

#include <set>
#include <system_error>
#include <utility>

#include "db/clock.hpp"
#include "db/collections.hpp"
#include "db/collections_compile.hpp"
#include "fonts/image_dirs.hpp"

namespace parvel::codex_import {

namespace fs = std::filesystem;

namespace {

// A single-row lookup whose missing row is an answer, not a failure.
template <typename T>
Result<std::optional<T>> none_if_no_row(Result<T> r) {
  // Three outcomes stay apart: a row gives a filled optional, kNoRows gives an empty optional that
  // still counts as success, and any other error is passed on. Callers can thus use PARVEL_TRY
  // without a missing row ending the whole import.
  if (r.ok()) return std::optional<T>(std::move(r).value());
  if (r.error() == db::kNoRows) return std::optional<T>();
  return std::move(r).take_error();
}

// The same split for queries that return only a Status: success means the row is there, kNoRows
// means it isn't, and other errors stay errors.
Result<bool> found(Status st) {
  if (st.ok()) return true;
  if (st.error() == db::kNoRows) return false;
  return std::move(st).take_error();
}

}  // namespace

Result<std::vector<SeriesCodexEntry>> load_series_codex_entries(db::Connection& conn) {
  return db::query_map_entries_with_section(conn);
}

Result<std::optional<std::pair<std::string, std::string>>> read_codex_section_name_icon(
    db::Connection& conn, std::string_view section_id) {
  return none_if_no_row(db::query_section_name_icon(conn, section_id));
}

Result<std::optional<std::string>> map_series_section_id(db::Connection& open,
                                                         db::Connection& other,
                                                         std::string_view section_id) {
  // The id is tried before the name, so a section that was renamed in one of the books still maps
  // to itself. Example: "s1" is missing here but is called "Places" in the other book; if the open
  // book's "Places" has the id "p9", the result is "p9", and with no such name it is none, which
  // makes resolve_section create the section.
  PARVEL_TRY(auto here, read_codex_section_name_icon(open, section_id));
  if (here) return std::optional<std::string>(std::string(section_id));
  PARVEL_TRY(auto there, read_codex_section_name_icon(other, section_id));
  if (there) return none_if_no_row(db::query_section_id_by_name(open, there->first));
  return std::optional<std::string>(std::string(section_id));
}

Result<std::optional<std::string>> find_matching_codex_entry(db::Connection& open,
                                                             db::Connection& other,
                                                             const SeriesCodexEntry& entry) {
  // An id match wins whatever section or name the entry has in the open book. Only without one
  // does the name count, and then only inside the mapped section, so equal names in different
  // sections don't match.
  PARVEL_TRY(auto by_id, none_if_no_row(db::query_codex_entry_exists(open, entry.id)));
  if (by_id) return by_id;
  PARVEL_TRY(auto section, map_series_section_id(open, other, entry.entry_type));
  // No counterpart for the section means no entry can match by name either.
  if (!section) return std::optional<std::string>();
  return none_if_no_row(db::query_entry_id_by_type_and_name(open, *section, entry.name));
}

// The first of the entry's dropdown fields, then "role", "type" and
// "category", whose value is a text with more than white space; trimmed.
std::string candidate_detail(db::Connection& other, const SeriesCodexEntry& entry) {
  // Values that don't parse to a JSON object give an empty detail instead of an error, so one odd
  // entry doesn't stop the preview.
  auto parsed = json::parse(entry.fields);
  if (!parsed.ok() || !parsed->is_object()) return "";
  // A failed dropdown lookup counts as no dropdown fields, and the three fixed keys are still
  // tried. Example: without dropdowns, {"role": "  ", "type": " Spy "} skips the blank role and
  // gives "Spy".
  std::vector<std::string> keys = db::query_dropdown_field_ids(other, entry.id).value_or(std::vector<std::string>{});
  for (const char* k : {"role", "type", "category"}) keys.emplace_back(k);
  for (const auto& key : keys) {
    if (auto text = nonblank_string_field(parsed->as_object(), key)) return std::move(*text);
  }
  return "";
}

Result<CodexImportPreview> build_codex_import_preview(db::Connection& open, SeriesBookCopy& book) {
  db::Connection& other = book.conn();
  CodexImportPreview preview;
  preview.book = book.name();
  PARVEL_TRY(auto entries, load_series_codex_entries(other));
  for (const auto& e : entries) {
    CodexImportCandidate c;
    c.id = e.id;
    c.name = e.name;
    // The section name is for display only, so a failed or empty lookup falls back to the raw
    // section id. The match lookup further down decides `already_here`, and its failure does end
    // the preview.
    auto section = read_codex_section_name_icon(other, e.entry_type);
    c.section = (section.ok() && *section) ? (*section)->first : e.entry_type;
    c.detail = candidate_detail(other, e);
    PARVEL_TRY(auto match, find_matching_codex_entry(open, other, e));
    c.already_here = match.has_value();
    preview.entries.push_back(std::move(c));
  }
  return preview;
}

// Keys without a mapping pass through as they are. Example: with f1 -> n7, {"f1": "tall", "role":
// "spy"} becomes {"n7": "tall", "role": "spy"}.
json::Object remap_codex_field_keys(const json::Object& fields, const FieldMap& map) {
  json::Object out;
  out.reserve(fields.size());
  for (const auto& [key, value] : fields) {
    auto it = map.find(key);
    // Two old keys never map to one new id (new ids are fresh), but an old key
    // may equal a new id by chance; `set` keeps the object's keys unique.
    out.set(it == map.end() ? key : it->second, value);
  }
  return out;
}

std::optional<std::string> copy_series_image(db::Connection& open, db::Connection& other,
                                             std::string_view stored_path,
                                             const std::optional<fs::path>& source_folder,
                                             const std::optional<fs::path>& open_folder) {
  // 1. The bare file name.
  size_t cut = stored_path.find_last_of("/\\");
  // Both kinds of slash end a folder part, whatever the platform, so "pics\old/a.png" and "a.png"
  // both give "a.png".
  std::string name(db::trim_unicode(cut == std::string_view::npos ? stored_path
                                                                   : stored_path.substr(cut + 1)));
  // An empty name, as after a trailing slash, and the two folder names can't stand for a picture;
  // joined to a folder they would name the folder itself or its parent.
  if (name.empty() || name == "." || name == "..") return std::nullopt;

  // 2. The file, when the open book has a folder.
  if (open_folder && !fonts::resolve_project_image_path(*open_folder, name)) {
    // Reached only when the open book's folder doesn't already resolve the name. A picture it has
    // under that name is kept and used, without comparing the contents.
    if (!source_folder) return std::nullopt;
    auto file = fonts::resolve_project_image_path(*source_folder, name);
    if (!file) return std::nullopt;
    auto assets = fonts::ensure_assets_dir(*open_folder);
    if (!assets.ok()) return std::nullopt;
    std::error_code ec;
    // Never over an existing entry of that name (a link would be followed).
    fs::copy_file(*file, *assets / name, fs::copy_options::none, ec);
    // A failed copy returns none, so the caller doesn't store a name for a picture that wasn't
    // brought over.
    if (ec) return std::nullopt;
  }

  // 3. The display name; the open book's own stays.
  auto display = db::query_image_display_name(other, name);
  // The display name is an extra: a failed lookup or insert is ignored and the picture still
  // counts as copied.
  if (display.ok()) (void)db::insert_image_name_if_absent(open, name, *display);
  return name;
}

Status import_codex_type_options(db::Connection& open, db::Connection& other,
                                 const SectionMap& sections) {
  // Options of a custom section carry the section's id after this prefix, so the id has to be
  // translated. Example: with s1 -> p9 in `sections`, "custom_category:s1" is stored as
  // "custom_category:p9".
  static constexpr std::string_view kCustom = "custom_category:";
  PARVEL_TRY(auto options, db::query_map_type_options(other));
  for (const auto& o : options) {
    std::string category;
    if (o.category == "item_type" || o.category == "location_type" ||
        o.category == "character_role") {
      category = o.category;
    } else if (o.category.starts_with(kCustom)) {
      auto it = sections.find(o.category.substr(kCustom.size()));
      // `sections` holds just the sections met during this import, so options of other sections
      // are left out.
      if (it == sections.end()) continue;
      category = std::string(kCustom) + it->second;
    } else {
      continue;
    }
    // Category and name together identify an option. One the open book already has keeps its own
    // colour, and a repeat later in the list finds the row inserted before it.
    PARVEL_TRY(bool exists, found(db::query_type_option_exists(open, category, o.name)));
    if (exists) continue;
    PARVEL_CHECK(db::insert_imported_type_option(open, db::new_id(), category, o.name, o.color));
  }
  return {};
}

namespace {

// The open book's section for the entry, created when it has none of that name.
Result<std::string> resolve_section(db::Connection& open, db::Connection& other,
                                    SectionMap& sections, const std::string& entry_type) {
  // Entries of one section share the first answer, so the section is looked up, and if need be
  // created, once per import.
  if (auto it = sections.find(entry_type); it != sections.end()) return it->second;
  PARVEL_TRY(auto mapped, map_series_section_id(open, other, entry_type));
  std::string id;
  if (mapped) {
    id = *mapped;
  } else {
    PARVEL_TRY(auto there, read_codex_section_name_icon(other, entry_type));
    std::string name = there ? there->first : entry_type;
    std::string icon = there ? there->second : "sparkles";
    PARVEL_TRY(double position, db::query_next_section_position(open));
    PARVEL_TRY(bool taken, db::codex_row_exists(open, db::CodexIdTable::Sections, entry_type));
    // The other book's id is kept when it is free, which lets later lookups match this section by
    // id.
    id = taken ? db::new_id() : entry_type;
    PARVEL_CHECK(db::insert_imported_section(open, id, name, icon, position));
  }
  // Recorded for mapped and created sections alike, since import_codex_type_options translates its
  // categories through this map.
  sections.emplace(entry_type, id);
  return id;
}

// The entry's template in the open book, copied with its ids when only the
// other book has it.
Result<std::optional<std::string>> resolve_template(db::Connection& open, db::Connection& other,
                                                    const std::optional<std::string>& template_id) {
  if (!template_id) return std::optional<std::string>();
  PARVEL_TRY(bool here, db::query_codex_template_exists(open, *template_id));
  // A template of that id in the open book is used as it stands. This also covers later entries
  // with the same template, once the first of them has copied it.
  if (here) return template_id;
  PARVEL_TRY(auto name, none_if_no_row(db::query_codex_template_name(other, *template_id)));
  // Neither book has the template, so the entry is imported without one.
  if (!name) return std::optional<std::string>();
  PARVEL_CHECK(db::insert_imported_template(open, *template_id, *name));
  // Template sections go in before the template fields, because each field's section is looked up
  // in the open book below.
  PARVEL_TRY(auto tsections, db::query_map_template_sections(other, *template_id));
  for (const auto& s : tsections)
    PARVEL_CHECK(db::insert_imported_template_section(open, s, *template_id));
  PARVEL_TRY(auto tfields, db::query_map_template_fields(other, *template_id));
  for (const auto& f : tfields) {
    std::optional<std::string> section;
    if (f.section_id) {
      PARVEL_TRY(bool exists,
                 db::codex_row_exists(open, db::CodexIdTable::TemplateSections, *f.section_id));
      // A section id the open book doesn't have is dropped, and the field is inserted without a
      // section.
      if (exists) section = f.section_id;
    }
    PARVEL_CHECK(db::insert_imported_template_field(open, f, *template_id, section));
  }
  return template_id;
}

// An optional id kept when the open book has that row, else none.
Result<std::optional<std::string>> kept_if_present(db::Connection& open, db::CodexIdTable table,
                                                   const std::optional<std::string>& id) {
  if (!id) return std::optional<std::string>();
  PARVEL_TRY(bool exists, db::codex_row_exists(open, table, *id));
  // Dropping the id keeps the copied row from pointing at a template row that the open book lacks.
  return exists ? id : std::optional<std::string>();
}

// The names a "media" text lists: a JSON array's texts, or one JSON text.
std::vector<std::string> media_names(const std::string& text) {
  std::vector<std::string> out;
  auto parsed = json::parse(text);
  if (!parsed.ok()) return out;
  if (parsed->is_string()) {
    out.push_back(parsed->as_string());
  } else if (parsed->is_array()) {
    // Elements that aren't strings are skipped: ["a.png", 3] gives only "a.png".
    out = json_string_elements(std::move(parsed->as_array()));
  }
  return out;
}

std::string imported_fields_text(db::Connection& open, db::Connection& other,
                                 const std::string& fields, const FieldMap& field_map,
                                 const std::optional<fs::path>& source_folder,
                                 const std::optional<fs::path>& open_folder) {
  auto parsed = json::parse(fields);
  // Text that isn't a JSON object has no keys to rename and is carried over unchanged.
  if (!parsed.ok() || !parsed->is_object()) return fields;
  json::Value out(remap_codex_field_keys(parsed->as_object(), field_map));
  // The "media" value is a JSON string that itself holds JSON, hence the second parse here and the
  // conversion back to a string below. The result is written as an array even when the old text
  // held a single name.
  if (json::Value* media = out.find("media"); media != nullptr && media->is_string()) {
    json::Array kept;
    for (std::string& copied : db::collect_copied_codex_images(
             media_names(media->as_string()), [&](const std::string& name) {
               return copy_series_image(open, other, name, source_folder, open_folder);
             }))
      kept.emplace_back(std::move(copied));
    *media = json::Value(json::to_string(json::Value(std::move(kept))));
  }
  return json::to_string(out);
}

}  // namespace

// Nothing is rolled back here: an error returns at once and leaves the rows written so far to the
// caller's transaction.
Result<CodexImportSummary> import_codex_from_book(db::Connection& other,
                                                  const std::optional<fs::path>& source_folder,
                                                  db::Connection& open,
                                                  const std::optional<fs::path>& open_folder,
                                                  const std::vector<std::string>& ids) {
  // As a set, an id given twice is imported and counted once.
  const std::set<std::string> chosen(ids.begin(), ids.end());
  PARVEL_TRY(auto all_entries, load_series_codex_entries(other));
  const auto entries = select_chosen_codex_entries(std::move(all_entries), chosen);
  // One timestamp for the whole run, so all entries it touches carry the same time.
  const std::string now = db::now_rfc3339();
  SectionMap sections;
  CodexImportSummary summary;

  for (const auto& e : entries) {
    // Comes before the matching and the insert: the insert needs a section id of the open book,
    // and the call also fills `sections` for the type options.
    PARVEL_TRY(std::string section_id, resolve_section(open, other, sections, e.entry_type));
    PARVEL_TRY(auto template_id, resolve_template(open, other, e.template_id));
    std::optional<std::string> portrait;
    if (e.portrait_path)
      portrait = copy_series_image(open, other, *e.portrait_path, source_folder, open_folder);
    PARVEL_TRY(auto entry_sections, db::query_map_entry_sections(other, e.id));

    // Matches against the open book as it is at this point, including entries added in earlier
    // rounds.
    PARVEL_TRY(auto match, find_matching_codex_entry(open, other, e));
    std::string target;
    if (!match) {
      PARVEL_TRY(bool taken, db::codex_row_exists(open, db::CodexIdTable::Entries, e.id));
      target = taken ? db::new_id() : e.id;
      PARVEL_TRY(int64_t position, db::query_next_entry_position(open, section_id));
      PARVEL_CHECK(
          db::insert_imported_entry(open, target, section_id, e.name, position, e.created_at, now));
      ++summary.added;
    } else {
      target = *match;
      // An update replaces the entry's sections instead of merging them; the loop below inserts
      // the other book's sections anew. The entry keeps its id, and the final update is given
      // neither a section nor a position.
      PARVEL_CHECK(db::delete_entry_sections_of(open, target));
      ++summary.updated;
    }

    // Starts empty for each entry and is filled while its fields are copied. Field values are
    // keyed by field id in the entry's JSON, so each fresh id must be noted here or the values
    // would stay under the old ids.
    FieldMap field_map;
    for (const auto& s : entry_sections) {
      const std::string new_section = db::new_id();
      PARVEL_TRY(auto tsection,
                 kept_if_present(open, db::CodexIdTable::TemplateSections, s.template_section_id));
      PARVEL_CHECK(
          db::insert_imported_entry_section(open, new_section, target, s.title, s.position, tsection));
      PARVEL_TRY(auto fields, db::query_map_entry_fields(other, s.id));
      for (const auto& f : fields) {
        const std::string new_field = db::new_id();
        PARVEL_TRY(auto tfield,
                   kept_if_present(open, db::CodexIdTable::TemplateFields, f.template_field_id));
        PARVEL_CHECK(db::insert_imported_entry_field(open, new_field, new_section, f, tfield));
        field_map[f.id] = new_field;
      }
    }

    // Must follow the loop above, since the renaming needs the finished `field_map`.
    const std::string fields =
        imported_fields_text(open, other, e.fields, field_map, source_folder, open_folder);
    // Completes both branches: a new row was inserted without aliases, portrait, field values or
    // template, and a matched one still has its earlier contents.
    PARVEL_CHECK(db::update_imported_entry(open, target, e.name, e.aliases, portrait, fields,
                                           template_id, now));
  }
  // Runs after the last entry, when `sections` is complete. With no entry chosen the map is empty,
  // and only options of the three built-in categories can be added.
  PARVEL_CHECK(import_codex_type_options(open, other, sections));
  return summary;
}

std::optional<std::string> nonblank_string_field(const json::Object& object, std::string_view key) {
  const json::Value* v = object.find(key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  std::string_view trimmed = db::trim_unicode(v->as_string());
  if (trimmed.empty()) return std::nullopt;
  // `trimmed` is only a view, so the text is copied out for the caller.
  return std::string(trimmed);
}

std::vector<std::string> json_string_elements(std::vector<json::Value> values) {
  std::vector<std::string> out;
  // The vector is taken by value, so its strings can be moved out instead of copied.
  for (auto& v : values) {
    if (v.is_string()) out.push_back(std::move(v.as_string()));
  }
  return out;
}

std::vector<SeriesCodexEntry> select_chosen_codex_entries(std::vector<SeriesCodexEntry> entries,
                                                          const std::set<std::string>& chosen) {
  // Walks the entries, not the chosen ids: the book's order is kept, and an id without an entry
  // simply selects nothing.
  std::vector<SeriesCodexEntry> out;
  for (auto& e : entries) {
    if (chosen.contains(e.id)) out.push_back(std::move(e));
  }
  return out;
}

}  // namespace parvel::codex_import
