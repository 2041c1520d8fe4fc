#include "db/codex_series.hpp"

namespace parvel::db {

Result<std::vector<SourceEntry>> query_map_entries_with_section(Connection& source) {
  return source.all_map<SourceEntry>(
      "SELECT e.id, e.entry_type, e.name, e.aliases, e.portrait_path, e.fields, e.created_at, "
      "e.template_id FROM codex_entries e LEFT JOIN codex_sections s ON s.id = e.entry_type "
      "ORDER BY COALESCE(s.position, 1e9), e.entry_type, e.position, e.name COLLATE NOCASE",
      [](const Row& r) -> Result<SourceEntry> {
        SourceEntry e;
        PARVEL_CHECK(r.read_all(e.id, e.entry_type, e.name, e.aliases, e.portrait_path, e.fields,
                                e.created_at, e.template_id));
        return e;
      });
}

Result<std::vector<std::string>> query_dropdown_field_ids(Connection& source,
                                                          std::string_view entry_id) {
  return source.all<std::string>(
      "SELECT f.id FROM codex_entry_fields f JOIN codex_entry_sections s ON s.id = f.section_id "
      "WHERE s.entry_id = ?1 AND f.field_type='dropdown' ORDER BY s.position, f.position",
      entry_id);
}

Result<std::pair<std::string, std::string>> query_section_name_icon(Connection& conn,
                                                                    std::string_view section_id) {
  using P = std::pair<std::string, std::string>;
  return conn.one_with("SELECT name, icon FROM codex_sections WHERE id=?1",
                       [](const Row& r) -> Result<P> {
                         P p;
                         PARVEL_CHECK(r.read_all(p.first, p.second));
                         return p;
                       },
                       section_id);
}

Result<std::string> query_section_id_by_name(Connection& open, std::string_view name) {
  return open.one<std::string>(
      "SELECT id FROM codex_sections WHERE lower(trim(name)) = lower(trim(?1)) ORDER BY position "
      "LIMIT 1",
      name);
}

Result<double> query_next_section_position(Connection& open) {
  return open.one<double>("SELECT COALESCE(MAX(position), -1) + 1 FROM codex_sections");
}

Result<std::string> query_codex_template_name(Connection& source, std::string_view template_id) {
  return source.one<std::string>("SELECT name FROM codex_templates WHERE id=?1", template_id);
}

Result<std::vector<SourceTemplateSection>> query_map_template_sections(Connection& source,
                                                                       std::string_view template_id) {
  return source.all_map<SourceTemplateSection>(
      "SELECT id, title, position FROM codex_template_sections WHERE template_id=?1",
      [](const Row& r) -> Result<SourceTemplateSection> {
        SourceTemplateSection s;
        PARVEL_CHECK(r.read_all(s.id, s.title, s.position));
        return s;
      },
      template_id);
}

Result<std::vector<SourceTemplateField>> query_map_template_fields(Connection& source,
                                                                   std::string_view template_id) {
  return source.all_map<SourceTemplateField>(
      "SELECT id, label, field_type, options, position, section_id FROM codex_template_fields "
      "WHERE template_id=?1",
      [](const Row& r) -> Result<SourceTemplateField> {
        SourceTemplateField f;
        PARVEL_CHECK(r.read_all(f.id, f.label, f.field_type, f.options, f.position, f.section_id));
        return f;
      },
      template_id);
}

Result<std::vector<SourceEntrySection>> query_map_entry_sections(Connection& source,
                                                                 std::string_view entry_id) {
  return source.all_map<SourceEntrySection>(
      "SELECT id, title, position, template_section_id FROM codex_entry_sections WHERE "
      "entry_id=?1 ORDER BY position",
      [](const Row& r) -> Result<SourceEntrySection> {
        SourceEntrySection s;
        PARVEL_CHECK(r.read_all(s.id, s.title, s.position, s.template_section_id));
        return s;
      },
      entry_id);
}

Result<std::vector<SourceEntryField>> query_map_entry_fields(Connection& source,
                                                             std::string_view section_id) {
  return source.all_map<SourceEntryField>(
      "SELECT id, label, field_type, options, position, template_field_id FROM "
      "codex_entry_fields WHERE section_id=?1",
      [](const Row& r) -> Result<SourceEntryField> {
        SourceEntryField f;
        PARVEL_CHECK(
            r.read_all(f.id, f.label, f.field_type, f.options, f.position, f.template_field_id));
        return f;
      },
      section_id);
}

Result<std::string> query_codex_entry_exists(Connection& open, std::string_view entry_id) {
  return open.one<std::string>("SELECT id FROM codex_entries WHERE id=?1", entry_id);
}

Result<std::string> query_entry_id_by_type_and_name(Connection& open, std::string_view entry_type,
                                                    std::string_view name) {
  return open.one<std::string>(
      "SELECT id FROM codex_entries WHERE entry_type=?1 AND lower(trim(name)) = lower(trim(?2)) "
      "ORDER BY position LIMIT 1",
      entry_type, name);
}

Result<int64_t> query_next_entry_position(Connection& open, std::string_view entry_type) {
  return open.one<int64_t>(
      "SELECT COALESCE(MAX(position), -1) + 1 FROM codex_entries WHERE entry_type=?1", entry_type);
}

Result<std::vector<SourceTypeOption>> query_map_type_options(Connection& source) {
  return source.all_map<SourceTypeOption>(
      "SELECT category, name, color FROM codex_type_options",
      [](const Row& r) -> Result<SourceTypeOption> {
        SourceTypeOption o;
        PARVEL_CHECK(r.read_all(o.category, o.name, o.color));
        return o;
      });
}

Status query_type_option_exists(Connection& open, std::string_view category, std::string_view name) {
  PARVEL_CHECK(open.one<int64_t>(
      "SELECT 1 FROM codex_type_options WHERE category=?1 AND lower(trim(name))=lower(trim(?2))",
      category, name));
  return {};
}

Result<std::string> query_image_display_name(Connection& source, std::string_view file_name) {
  return source.one<std::string>("SELECT display_name FROM image_names WHERE filename=?1",
                                 file_name);
}

}  // namespace parvel::db
