// The codex step (twelve entries with their own sections, fields and values)
// and the timeline step (unit label, plotlines, events and periods linked to
// the sample's documents and entries by name).
#include <map>

#include "db/codex.hpp"
#include "db/clock.hpp"
#include "db/settings.hpp"
#include "db/timeline.hpp"
#include "json/value.hpp"
#include "seed_demo/demo_builder.hpp"

namespace parvel::seed_demo {

namespace {

// Creates one entry with its sections and fields and writes the values,
// keyed by the new field ids.
void seed_codex_entry(db::Connection& conn, const DemoCodexEntry& e, const SeedLog& log) {
  // The entry row comes first because its id goes into each section and into the final write. If
  // it fails, nothing else is tried for this entry, and timeline rows that name it are later
  // stored without that link.
  auto entry = db::insert_codex_entry(conn, e.entry_type, e.name);
  if (!entry.ok()) {
    log.err << "create_codex_entry failed for '" << e.name << "': " << entry.error() << '\n';
    return;
  }
  json::Object values;
  for (size_t i = 0; i < e.sections.size(); ++i) {
    const DemoCodexSection& s = e.sections[i];
    // The position is the index in the table, so a section that fails leaves a gap and the order
    // still holds: if section 1 of three fails, the stored positions are 0 and 2.
    db::CodexEntrySection section{db::new_id(), entry->id, std::string(s.title), static_cast<double>(i), std::nullopt};
    if (auto st = db::insert_codex_entry_section(conn, section); !st.ok()) {
      log.err << "create_codex_entry_section failed for '" << e.name << "' / '" << s.title << "': " << st.error()
              << '\n';
      // Skips the section's fields too, since they would refer to a section row that was not
      // stored.
      continue;
    }
    for (size_t j = 0; j < s.fields.size(); ++j) {
      const DemoCodexField& f = s.fields[j];
      // The list argument is an empty JSON array for dropdown fields as well, so a value such as
      // "City" is carried by the entry's values alone.
      db::CodexEntryField field{db::new_id(), section.id,          std::string(f.label), std::string(f.field_type),
                                "[]",         static_cast<double>(j), std::nullopt};
      if (auto st = db::insert_codex_entry_field(conn, field); !st.ok()) {
        log.err << "create_codex_entry_field failed for '" << e.name << "' / '" << f.label << "': " << st.error()
                << '\n';
        continue;
      }
      // Reached only once the field row is stored, so the values never hold a key for a field that
      // failed.
      values.push_unique(field.id, json::Value(f.value));
    }
  }
  std::vector<std::string> aliases(e.aliases.begin(), e.aliases.end());
  const std::string fields_text = json::to_string(json::Value(std::move(values)));
  // Runs last because the values are keyed by field ids that exist only after the loops. For Edrin
  // Voss one member is the id of his Eyes field with "Brown". The name is passed again unchanged.
  if (auto st = db::write_codex_entry(conn, entry->id, e.name, db::string_list_json(aliases), std::nullopt,
                                      fields_text, std::nullopt);
      !st.ok()) {
    log.err << "update_codex_entry failed for '" << e.name << "': " << st.error() << '\n';
  }
}

// Name to id; of two equal names the later one in the list wins.
template <typename Row>
std::map<std::string, std::string, std::less<>> ids_by_name(const Result<std::vector<Row>>& rows) {
  std::map<std::string, std::string, std::less<>> out;
  // A failed load gives an empty map and no log line; the timeline is then still written, only
  // without links.
  if (!rows.ok()) return out;
  for (const auto& r : *rows) out[r.name] = r.id;
  return out;
}

// The match is exact and case-sensitive, and aliases are not tried: "The Smuggler" would not find
// "Captain Rourke Vane".
std::optional<std::string> look_up(const std::map<std::string, std::string, std::less<>>& ids, std::string_view name) {
  auto it = ids.find(name);
  if (it == ids.end()) return std::nullopt;
  return it->second;
}

}  // namespace

void seed_codex(db::Connection& conn, const SeedLog& log) {
  log.out << heading_line("\u2500\u2500 Seeding Codex (12 entries) ", 31) << '\n';
  for (const auto& e : demo_codex()) seed_codex_entry(conn, e, log);
  log.out << "  12 Codex entries (5 characters, 3 locations, 2 items, 2 lore)\n";
}

void seed_timeline(db::Connection& conn, const SeedLog& log) {
  log.out << heading_line("\u2500\u2500 Seeding Timeline (plotlines + events) ", 20) << '\n';
  if (auto st = db::write_timeline_unit_label(conn, "Day"); !st.ok()) {
    log.err << "set_timeline_unit_label failed: " << st.error() << '\n';
  }
  // Both maps are read from the database, so the codex and the binder must be seeded before this
  // step. They stay apart because "The Drowned Atlas" names both a chapter and a codex entry.
  const auto entries = ids_by_name(db::load_all_codex_entries(conn));
  const auto documents = ids_by_name(db::load_all_documents(conn));

  // One id per plotline row, empty where it failed, so event indexes still match.
  std::vector<std::string> plotlines;
  for (const auto& p : demo_plotlines()) {
    std::optional<std::string> codex_id = p.codex_entry ? look_up(entries, *p.codex_entry) : std::nullopt;
    auto made = db::insert_timeline_plotline(conn, p.name, p.colour, codex_id);
    if (!made.ok()) {
      log.err << "create_timeline_plotline failed for '" << p.name << "': " << made.error() << '\n';
      plotlines.emplace_back();
      continue;
    }
    plotlines.push_back(made->id);
  }

  for (const auto& e : demo_events()) {
    db::TimelineEventValues v;
    v.title = std::string(e.title);
    v.description = std::string(e.description);
    v.story_sort_key = e.sort_key;
    v.end_sort_key = e.end_sort_key;
    // An event whose plotline failed, or whose index is past the end, is stored without a plotline
    // instead of being dropped. If plotline 1 failed, index 2 still reaches "Vane's Debt".
    if (e.plotline && *e.plotline < plotlines.size() && !plotlines[*e.plotline].empty()) {
      v.plotline_id = plotlines[*e.plotline];
    }
    if (e.document) v.document_id = look_up(documents, *e.document);
    std::vector<std::string> linked;
    for (std::string_view name : e.linked_entries) {
      // A name that is not found is left out and the others keep their order.
      if (auto id = look_up(entries, name)) linked.push_back(*id);
    }
    v.linked_entry_ids = db::string_list_json(linked);
    if (auto made = db::insert_timeline_event(conn, v); !made.ok()) {
      log.err << "create_timeline_event failed for '" << e.title << "': " << made.error() << '\n';
    }
  }

  for (const auto& m : demo_markers()) {
    if (auto made = db::insert_timeline_marker(conn, m.label, m.start_key, m.end_key, m.colour); !made.ok()) {
      log.err << "create_timeline_marker failed for '" << m.label << "': " << made.error() << '\n';
    }
  }
  // The counts are fixed text, so a row added to one of the three tables needs this line changed
  // too.
  log.out << "  4 plotlines, 16 timeline events, 4 periods\n";
}

}  // namespace parvel::seed_demo
