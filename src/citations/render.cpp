/*
 * Renders citations and a bibliography by handing a CSL style, a locale and converted sources to
 * the formatter behind the Typst engine. render_bibliography drives it: it loads the style, turns
 * sources into CSL-JSON items, numbers them by their place in the list, sends one JSON request and
 * maps the answer back onto references and sources. Styled text passes through
 * citation_runs_from_elements and then tidy_citation_runs. A small mutex-guarded cache, shared by
 * the whole process, answers a repeated request without another engine call.
 */
#include "citations/render.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "citations/csl_style.hpp"
#include "db/collections_compile.hpp"
#include "platform/text_replace.hpp"
#include "tiptap/unicode.hpp"
#include "typst_engine/typst_engine.hpp"

namespace parvel::citations {

namespace uni = tiptap::uni;
using theme_config::CitationStyleId;

namespace {

constexpr std::chrono::milliseconds kRenderTimeout{5 * 60 * 1000};

// Run flags as the host writes them.
constexpr uint64_t kItalic = 1;
// Each flag is a bit of its own, so one number carries a combination: 5 is italic with small caps.
constexpr uint64_t kBold = 2;
constexpr uint64_t kSmallCaps = 4;
constexpr uint64_t kUnderline = 8;
constexpr uint64_t kSuperscript = 16;
constexpr uint64_t kSubscript = 32;

std::string trimmed(std::string_view s) { return std::string(uni::trim(s)); }
bool blank(std::string_view s) { return uni::trim(s).empty(); }

// Blank values are left out altogether, so a style's test for a missing field works instead of
// finding an empty string.
void set_text(json::Object& item, std::string key, std::string_view value) {
  if (!blank(value)) item.set(std::move(key), trimmed(value));
}

// CSL-JSON nests dates as a list of dates, each a list of parts: 2019 becomes {"date-parts":
// [[2019]]}.
json::Value year_date(int year) {
  json::Array part;
  part.emplace_back(year);
  json::Array parts;
  parts.emplace_back(std::move(part));
  json::Object date;
  date.set("date-parts", json::Value(std::move(parts)));
  return json::Value(std::move(date));
}

// "Family", "Family, Given" or "Family, Suffix, Given": cut at the first two
// commas. A name without a family part is refused.
// A person from the comma parts of a name: family; family and given; or
// family, suffix and given. An empty family part is refused.
std::optional<json::Value> person(const std::vector<std::string_view>& raw_parts) {
  std::vector<std::string> parts;
  for (std::string_view part : raw_parts) parts.push_back(trimmed(part));
  if (parts.empty() || parts[0].empty()) return std::nullopt;
  json::Object p;
  p.set("family", parts[0]);
  if (parts.size() == 2 && !parts[1].empty()) p.set("given", parts[1]);
  // With three parts the suffix is in the middle: "King, Jr., Martin" gives family "King", suffix
  // "Jr." and given "Martin". Empty parts are left out.
  if (parts.size() == 3) {
    if (!parts[2].empty()) p.set("given", parts[2]);
    if (!parts[1].empty()) p.set("suffix", parts[1]);
  }
  return json::Value(std::move(p));
}

void set_names(json::Object& item, std::string key, const std::vector<std::string>& names) {
  json::Array list;
  for (json::Value& p : db::collect_parsed_citation_names(names, person)) list.push_back(std::move(p));
  // The key is written only when at least one name came through, so an item never carries an empty
  // name list.
  if (!list.empty()) item.set(std::move(key), json::Value(std::move(list)));
}

// A URL needs a scheme ("https:", "mailto:") and no white space.
bool parses_as_url(std::string_view url) {
  const size_t colon = url.find(':');
  // There must be text on both sides of the first colon: ":x", "https:" and "example" are all
  // refused.
  if (colon == 0 || colon == std::string_view::npos || colon + 1 == url.size()) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(url[0])) return false;
  for (size_t i = 1; i < colon; ++i) {
    const char c = url[i];
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  size_t i = 0;
  // Walks code points rather than bytes, so Unicode white space beyond ASCII is found too.
  while (i < url.size()) {
    if (uni::is_white_space(uni::next_cp(url, i))) return false;
  }
  return true;
}

// The item type, the parent's container kind aside.
std::string_view csl_type(std::string_view source_type) {
  if (source_type == "article-journal" || source_type == "paper-conference" || source_type == "article-newspaper" ||
      source_type == "chapter" || source_type == "webpage" || source_type == "report" || source_type == "thesis")
    return source_type;
  if (source_type == "video") return "motion_picture";
  if (source_type == "interview") return "document";
  // Other types, an empty one included, become "book".
  return "book";
}

// A container title on a type not named here, such as a book, is not sent to the formatter.
bool takes_container(std::string_view source_type) {
  return source_type == "chapter" || source_type == "webpage" || source_type == "article-journal" ||
         source_type == "paper-conference" || source_type == "article-newspaper";
}

// The host's reply bodies of recent renders, by request text: one compile
// renders the same citations for its heading and then for its writer (a PDF
// twice, to count its pages), and the formatter is deterministic.
class ReplyCache {
 public:
  // Returns a copy made under the lock, so the caller's reply outlives a later put or clear.
  // Requests are compared in full, which means a changed style, source or locator misses.
  std::optional<std::string> find(const std::string& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [req, reply] : entries_)
      if (req == request) return reply;
    return std::nullopt;
  }
  void put(std::string request, std::string reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Keeps two entries and drops the one stored first: after putting A, B and C, B and C remain.
    // A hit doesn't renew an entry's place.
    if (entries_.size() >= 2) entries_.erase(entries_.begin());
    entries_.emplace_back(std::move(request), std::move(reply));
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> entries_;
};

// A function-local static is initialised once, even when several threads arrive together.
ReplyCache& reply_cache() {
  static ReplyCache cache;
  return cache;
}

Result<std::string> ask_formatter(const std::string& request, typst_engine::TypstEngine& engine,
                                  CitationRenderTiming* timing) {
  // A caller that measures time skips the lookup, since a cached reply would carry no fresh
  // formatter time. Its reply is still stored below.
  if (!timing) {
    if (auto hit = reply_cache().find(request)) return std::move(*hit);
  }
  typst_engine::Frame frame;
  frame.header.as_object().set("op", "citeproc");
  frame.blobs.push_back(std::make_shared<const std::string>(request));
  auto reply = engine.call(frame, kRenderTimeout);
  // Failures come at three levels: the call itself, the host's "ok", and the formatter's "status".
  // The first two are reported as a formatter that could not run, the last as an unreadable style.
  if (!reply.ok()) return Err("The citation formatter could not run: " + reply.error());
  const json::Value& h = reply->header;
  const json::Value* ok = h.find("ok");
  if (!ok || !ok->is_bool() || !ok->as_bool()) {
    const json::Value* e = h.find("error");
    return Err("The citation formatter could not run: " + (e && e->is_string() ? e->as_string() : std::string()));
  }
  const json::Value* status = h.find("status");
  if (!status || !status->is_string() || status->as_string() != "ok") {
    const json::Value* m = h.find("message");
    return Err("That file is not a CSL citation style Parvel can read (" +
               (m && m->is_string() ? m->as_string() : std::string()) + ").");
  }
  if (reply->blobs.empty() || !reply->blobs[0]) return Err(std::string("The citation formatter sent no answer."));
  if (timing) {
    if (const json::Value* t = h.find("citeproc_ms"); t && t->is_number()) timing->host_ms = t->number();
  }
  std::string body = *reply->blobs[0];
  // Reached on success only, so a failed request is tried anew next time.
  reply_cache().put(request, body);
  return body;
}

}  // namespace

void clear_citation_render_cache() { reply_cache().clear(); }

json::Value source_to_bibliography_entry(const CitationSource& s) {
  json::Object item;
  // This id serves callers that use the entry directly; render_bibliography overwrites it with the
  // source's index.
  item.set("id", blank(s.id) ? std::string("untitled") : trimmed(s.id));
  item.set("type", std::string(csl_type(s.source_type)));
  if (!blank(s.title)) {
    const std::string title = trimmed(s.title);
    item.set("title", title);
    // The short title is the part before the first ": ", so "Silent Spring: A History" gives
    // "Silent Spring". It is set only when both sides hold text.
    const size_t sep = title.find(": ");
    if (sep != std::string::npos && !blank(title.substr(0, sep)) && !blank(title.substr(sep + 2)))
      item.set("title-short", trimmed(title.substr(0, sep)));
  }
  set_names(item, "author", s.authors);
  set_names(item, "editor", s.editors);
  if (auto year = find_year_in_text(s.year)) item.set("issued", year_date(*year));
  std::string publisher = trimmed(s.publisher);
  // Reports and theses are often issued by an institution, so the organization stands in when no
  // publisher is given.
  if (publisher.empty() && (s.source_type == "report" || s.source_type == "thesis")) publisher = trimmed(s.organization);
  if (!publisher.empty()) item.set("publisher", publisher);
  set_text(item, "publisher-place", s.publisher_place);
  set_text(item, "volume", s.volume);
  set_text(item, "issue", s.issue);
  set_text(item, "edition", s.edition);
  set_text(item, "page", s.pages);
  set_text(item, "DOI", s.doi);
  set_text(item, "ISBN", s.isbn);
  set_text(item, "genre", s.genre);
  set_text(item, "note", s.note);
  // The access date depends on the URL: if the URL is blank or refused, neither is set.
  if (!blank(s.url) && parses_as_url(uni::trim(s.url))) {
    item.set("URL", trimmed(s.url));
    if (auto year = find_year_in_text(s.accessed)) item.set("accessed", year_date(*year));
  }
  if (takes_container(s.source_type) && !blank(s.container_title))
    item.set("container-title", trimmed(s.container_title));
  return json::Value(std::move(item));
}

CitationRuns citation_runs_from_elements(const json::Value& elements) {
  CitationRuns runs;
  const json::Array* list = elements.if_array();
  // An element list that isn't an array yields no runs rather than an error.
  if (!list) return runs;
  for (const json::Value& e : *list) {
    const json::Value* t = e.find("t");
    if (!t || !t->is_string() || t->as_string().empty()) continue;
    // Without an "f" member the run stays plain.
    uint64_t flags = 0;
    if (const json::Value* f = e.find("f")) f->get_u64(flags);
    CitationRun run;
    run.text = t->as_string();
    if (const json::Value* l = e.find("l"); l && l->is_string()) run.link = l->as_string();
    run.italic = flags & kItalic;
    run.bold = flags & kBold;
    run.small_caps = flags & kSmallCaps;
    run.underline = flags & kUnderline;
    run.superscript = flags & kSuperscript;
    run.subscript = flags & kSubscript;
    runs.push_back(std::move(run));
  }
  return runs;
}

// Removes the gaps and stray commas that are left when a style's parts are joined around missing
// fields. The first loop works inside single runs, the second across the borders between runs,
// where a mark and the space before it can sit in differently styled pieces.
void tidy_citation_runs(CitationRuns& runs) {
  for (auto& run : runs) {
    // Marks are closed up before the bracket rules, which need the comma in place: "Smith , )"
    // becomes "Smith, )" and then "Smith)".
    for (std::string_view mark : {";", ",", ":", "."}) platform::replace_all(run.text, " " + std::string(mark), mark);
    platform::replace_all(run.text, ", )", ")");
    platform::replace_all(run.text, ",)", ")");
  }
  for (size_t i = 0; i + 1 < runs.size(); ++i) {
    // Empty runs are skipped when looking for what follows, because they show nothing and would
    // hide the mark behind them. They are erased only after the loop, so the indices and the next
    // pointer stay valid during it.
    const CitationRun* next = nullptr;
    for (size_t j = i + 1; j < runs.size() && !next; ++j)
      if (!runs[j].text.empty()) next = &runs[j];
    if (!next) continue;
    std::string& text = runs[i].text;
    const char first = next->text[0];
    // "Smith " followed by a run starting ", 2019" becomes "Smith".
    if (first == ',' || first == '.' || first == ':' || first == ';') {
      while (!text.empty() && text.back() == ' ') text.pop_back();
    } else if (first == ')') {
      size_t end = text.size();
      while (end > 0 && text[end - 1] == ' ') --end;
      // Erases from the comma to the end, so "Smith, " before ")" becomes "Smith". Without a comma
      // the trailing spaces are kept.
      if (end > 0 && text[end - 1] == ',') text.erase(end - 1);
    }
  }
  std::erase_if(runs, [](const CitationRun& r) { return r.text.empty(); });
}

// Reduces a text to what it sorts by: leading quotes and punctuation go, letters are lowered and
// one leading article is dropped. A quoted "The Waves" sorts as "waves".
std::string normalise_sort_text(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    if (uni::is_alphanumeric(uni::next_cp(text, i))) {
      // next_cp has already stepped past the first letter or digit, so i goes back to include it.
      // A text with neither runs to its end and gives an empty key.
      i = start;
      break;
    }
  }
  std::string out = uni::to_lower(text.substr(std::min(i, text.size())));
  for (std::string_view article : {"the ", "a ", "an "}) {
    if (out.starts_with(article)) {
      out.erase(0, article.size());
      // Stops after one article, so "The A List" becomes "a list" and not "list".
      break;
    }
  }
  return out;
}

std::string bibliography_sort_key(const CitationSource* source) {
  if (!source) return {};
  auto first_name = [](const std::vector<std::string>& names) -> const std::string* {
    for (const auto& n : names)
      if (!blank(n)) return &n;
    return nullptr;
  };
  const std::string* name = first_name(source->authors);
  if (!name) name = first_name(source->editors);
  // Only the part before the first comma counts: "Woolf, Virginia" sorts as "woolf". Without a
  // comma find returns npos and substr takes the whole name.
  if (name) return normalise_sort_text(std::string_view(*name).substr(0, name->find(',')));
  return normalise_sort_text(source->title);
}

// Gives entries with neither authors nor editors a new place by title, leaving the others in the
// order the formatter chose. An entry without a source is never moved.
void adjust_bibliography_order(std::vector<BibliographyItem>& items) {
  auto title_only = [](const BibliographyItem& item) {
    if (!item.source) return false;
    auto any = [](const std::vector<std::string>& v) {
      return std::any_of(v.begin(), v.end(), [](const std::string& n) { return !blank(n); });
    };
    return !any(item.source->authors) && !any(item.source->editors);
  };
  std::vector<BibliographyItem> kept;
  std::vector<BibliographyItem> moved;
  for (auto& item : items) (title_only(item) ? moved : kept).push_back(std::move(item));
  if (moved.empty()) {
    // The loop above has moved every item out of items, so they must be put back even when nothing
    // changes place.
    items = std::move(kept);
    return;
  }
  std::vector<std::string> keys;
  keys.reserve(kept.size() + moved.size());
  for (const auto& item : kept) keys.push_back(bibliography_sort_key(item.source));
  for (auto& item : moved) {
    std::string key = bibliography_sort_key(item.source);
    // Finds the first kept key that sorts after this one, so equal keys keep the new item behind.
    // The scan is linear because the formatter's order need not match these keys, which a binary
    // search would require. With "adams" and "woolf" kept, "The Waves" has the key "waves" and
    // goes in at 1, between them.
    size_t at = 0;
    while (at < keys.size() && !(keys[at] > key)) ++at;
    // keys and kept must grow at the same position; the next moved item is compared against both
    // original and inserted entries.
    keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(at), std::move(key));
    kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
  }
  items = std::move(kept);
}

std::string_view default_bibliography_title(CitationStyleId style) {
  switch (style) {
    case CitationStyleId::Apa:
    case CitationStyleId::Ieee:
    case CitationStyleId::Vancouver:
    case CitationStyleId::Ama:
      return "References";
    case CitationStyleId::Mla:
      return "Works Cited";
    case CitationStyleId::ChicagoNotes:
    case CitationStyleId::ChicagoAuthorDate:
    case CitationStyleId::Harvard:
    case CitationStyleId::Custom:
      break;
  }
  return "Bibliography";
}

Result<RenderedCitations> render_bibliography(const std::vector<CitationReference>& refs,
                                              const std::vector<CitationSource>& sources,
                                              const theme_config::CitationsConfig& config,
                                              typst_engine::TypstEngine* engine, CitationRenderTiming* timing) {
  CslStyle style;
  PARVEL_TRY(style, load_csl_style(config));

  // Every source is converted; the formatter knows each by its place in the
  // list, so two sources whose ids differ only in blanks stay apart.
  std::unordered_map<std::string_view, size_t> first_with_id;
  std::vector<json::Value> entries;
  entries.reserve(sources.size());
  for (size_t i = 0; i < sources.size(); ++i) {
    // emplace leaves an existing key alone, so of several sources with the same id the first one
    // wins. The keys are views into the sources' ids, which must not change while the map is in
    // use.
    first_with_id.emplace(sources[i].id, i);
    entries.push_back(source_to_bibliography_entry(sources[i]));
  }
  std::vector<bool> sent(sources.size(), false);
  json::Array items;
  // Adds a source to the request at most once, in the order of first use. The item is a copy whose
  // id is the index in sources, as text, which lets the answer's entries be traced back below.
  auto use = [&](size_t index) {
    if (sent[index]) return;
    sent[index] = true;
    json::Value item = entries[index];
    item.as_object().set("id", std::to_string(index));
    items.push_back(std::move(item));
  };

  std::vector<size_t> positions;
  json::Array citations;
  uint64_t counter = 0;
  for (size_t r = 0; r < refs.size(); ++r) {
    auto found = first_with_id.find(refs[r].source_id);
    // A reference to an unknown source is not sent, and its slot in out.citations stays empty.
    if (found == first_with_id.end()) continue;
    // Records which reference each sent citation belongs to. If the second of three references is
    // unknown, positions is {0, 2}, and the second rendered citation lands in slot 2.
    positions.push_back(r);
    ++counter;
    use(found->second);
    json::Object c;
    c.set("id", std::to_string(found->second));
    if (!blank(refs[r].locator)) c.set("locator", trimmed(refs[r].locator));
    // In a note style the sent citations are numbered 1, 2, 3 and so on; in other styles the
    // number is 0.
    c.set("note", style.note_class ? counter : uint64_t{0});
    citations.emplace_back(std::move(c));
  }
  json::Array uncited;
  for (const CitationSource* s : db::collect_uncited_sources(sources, refs)) {
    const size_t index = first_with_id.at(s->id);
    // An id shared by several sources leads to the first one's index, so a source already in the
    // request isn't listed again.
    if (sent[index]) continue;
    use(index);
    uncited.emplace_back(std::to_string(index));
  }

  json::Object request;
  request.set("style", style.text);
  request.set("locale", std::string(csl_locale_en_us()));
  request.set("items", json::Value(std::move(items)));
  request.set("citations", json::Value(std::move(citations)));
  request.set("uncited", json::Value(std::move(uncited)));
  std::string body;
  PARVEL_TRY(body, ask_formatter(json::to_string(json::Value(std::move(request))),
                                 engine ? *engine : typst_engine::export_engine(), timing));
  auto parsed = json::parse(body);
  if (!parsed.ok()) return Err("The citation formatter sent an unreadable answer: " + parsed.error());
  const json::Value& answer = *parsed;

  RenderedCitations out;
  // Sized to refs, not to the sent citations, so callers can index the result by reference.
  out.citations.resize(refs.size());
  if (const json::Array* rendered = answer.find("citations") ? answer.find("citations")->if_array() : nullptr) {
    // Bounded by both lengths, so an answer with too few or too many citations can't lead outside
    // either list.
    for (size_t k = 0; k < positions.size() && k < rendered->size(); ++k) {
      CitationRuns runs = citation_runs_from_elements((*rendered)[k]);
      tidy_citation_runs(runs);
      out.citations[positions[k]] = std::move(runs);
    }
  }

  std::vector<BibliographyItem> bib;
  const json::Value* bibliography = answer.find("bibliography");
  if (bibliography && bibliography->is_object()) {
    if (const json::Value* hi = bibliography->find("hanging_indent"); hi && hi->is_bool())
      out.hanging_indent = hi->as_bool();
    const json::Value* list = bibliography->find("entries");
    static const json::Array kNone;
    for (const json::Value& e : list && list->is_array() ? list->as_array() : kNone) {
      BibliographyItem item;
      if (const json::Value* id = e.find("id"); id && id->is_string()) {
        uint64_t index = 0;
        const std::string& text = id->as_string();
        // At most 19 digits are accepted. The largest such number is below 2 to the power of 64,
        // so stoull cannot overflow and throw.
        bool digits = !text.empty() && text.size() < 20 &&
                      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (digits) index = std::stoull(text);
        // An id that isn't a valid index leaves source null; the entry is still shown, and
        // adjust_bibliography_order keeps it where it is.
        if (digits && index < sources.size()) item.source = &sources[index];
      }
      if (const json::Value* label = e.find("label"); label && label->is_array()) {
        CitationRuns runs = citation_runs_from_elements(*label);
        // Every run of a label is trimmed, and those left empty are dropped.
        for (auto& run : runs) run.text = trimmed(run.text);
        std::erase_if(runs, [](const CitationRun& r) { return r.text.empty(); });
        item.label = std::move(runs);
      }
      if (const json::Value* content = e.find("content")) item.content = citation_runs_from_elements(*content);
      // Only the start of the entry is trimmed; spaces between runs separate words and must stay.
      if (!item.content.empty()) item.content.front().text = std::string(uni::trim_start(item.content.front().text));
      tidy_citation_runs(item.content);
      bib.push_back(std::move(item));
    }
  }
  // Must happen before the split below, while content, label and source still travel together in
  // one item.
  if (style.bibliography_sort_by_macro) adjust_bibliography_order(bib);
  for (auto& item : bib) {
    out.entries.push_back(std::move(item.content));
    out.labels.push_back(std::move(item.label));
  }
  // The writer's own title wins; a blank one falls back to the heading for the chosen style.
  out.title = blank(config.bibliography_title) ? std::string(default_bibliography_title(config.style))
                                               : trimmed(config.bibliography_title);
  out.note_style = style.note_class;
  return out;
}

}  // namespace parvel::citations
