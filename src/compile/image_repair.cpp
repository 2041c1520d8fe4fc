#include "compile/image_repair.hpp"

#include <re2/re2.h>

#include <cstdio>
#include <map>
#include <system_error>

#include "db/documents.hpp"
#include "platform/app_log.hpp"
#include "platform/file_io.hpp"
#include "platform/http.hpp"
#include "platform/replace_file.hpp"
#include "json/value.hpp"
#include "platform/sha256.hpp"

namespace parvel::compile {
namespace {

const RE2& src_regex() {
  static const RE2* re = new RE2(external_image_src_pattern());
  return *re;
}

std::string_view trim(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

// Fetches one picture into the folder; gives the stored file name, or the
// failure entry (which starts with the address).
Result<std::string> fetch_into(const std::string& url, const std::filesystem::path& dir) {
  platform::HttpOptions opts;
  opts.user_agent = "Mozilla/5.0 Parvel/1.0";
  opts.timeout_seconds = 8;
  opts.max_body_bytes = kMaxRepairedImageBytes;
  auto resp = platform::http_get(url, opts);
  if (!resp.ok()) return Err(url + ": " + resp.error());
  if (resp->status < 200 || resp->status > 299)
    return Err(url + ": HTTP " + std::to_string(resp->status) + " " + platform::http_reason_phrase(resp->status));
  const std::string name =
      platform::sha256_hex(resp->body) + "." + image_extension_for_content_type(resp->content_type);
  const std::filesystem::path path = dir / name;
  std::error_code ec;
  const bool present = std::filesystem::exists(std::filesystem::symlink_status(path, ec)) && !ec;
  if (!present) {
    // Under its final name only once whole: a cut download is never taken
    // for a stored picture.
    if (auto st = platform::replace_file(path, resp->body); !st.ok())
      return Err(url + ": could not save to disk: " + st.error());
  }
  return name;
}

// Replaces every match whose address is in `done` by "src":"<file>".
std::string rewrite(std::string_view text, const std::map<std::string, std::string>& done) {
  std::string out;
  re2::StringPiece input(text.data(), text.size());
  size_t pos = 0;
  re2::StringPiece m[2];
  while (pos <= text.size() && src_regex().Match(input, pos, text.size(), RE2::UNANCHORED, m, 2)) {
    const size_t start = static_cast<size_t>(m[0].data() - text.data());
    const size_t end = start + m[0].size();
    out.append(text.substr(pos, start - pos));
    auto it = done.find(std::string(m[1].data(), m[1].size()));
    if (it != done.end()) {
      out += "\"src\":\"" + it->second + "\"";
    } else {
      out.append(text.substr(start, end - start));
    }
    pos = end;
    if (m[0].empty()) break;
  }
  if (pos < text.size()) out.append(text.substr(pos));
  return out;
}

}  // namespace

const std::string& external_image_src_pattern() {
  static const std::string p = R"re("src"\s*:\s*"(https?://[^"]+)")re";
  return p;
}

std::string image_extension_for_content_type(const std::optional<std::string>& content_type) {
  std::string value = "image/png";
  if (content_type) {
    bool visible = true;
    for (unsigned char c : *content_type)
      if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) visible = false;
    if (visible) value = *content_type;
  }
  const size_t slash = value.find('/');
  if (slash == std::string::npos) return "png";
  std::string_view sub = std::string_view(value).substr(slash + 1);
  sub = sub.substr(0, sub.find('/'));
  sub = sub.substr(0, sub.find(';'));
  sub = trim(sub);
  if (sub == "jpeg" || sub == "jpg") return "jpg";
  if (sub == "gif") return "gif";
  if (sub == "webp") return "webp";
  if (sub == "avif") return "avif";
  if (sub == "svg+xml") return "svg";
  return "png";
}

std::vector<shared::ExportWarning> repair_external_images(std::vector<CompileDocument>& docs,
                                                          const std::filesystem::path& asset_dir,
                                                          db::Connection& conn) {
  std::vector<shared::ExportWarning> warnings;
  for (auto& doc : docs) {
    if (doc.content.find("http://") == std::string::npos && doc.content.find("https://") == std::string::npos)
      continue;
    std::map<std::string, std::string> done;  // address -> stored file name
    std::vector<std::string> failures;
    std::string out;
    const std::string_view text = doc.content;
    re2::StringPiece input(text.data(), text.size());
    re2::StringPiece m[2];
    size_t pos = 0;
    bool changed = false;
    while (pos <= text.size() && src_regex().Match(input, pos, text.size(), RE2::UNANCHORED, m, 2)) {
      const size_t start = static_cast<size_t>(m[0].data() - text.data());
      const size_t end = start + m[0].size();
      out.append(text.substr(pos, start - pos));
      const std::string url(m[1].data(), m[1].size());
      // An address that goes on past an escaped quote is not all matched
      // here; it is left as it is.
      auto fetched = url.ends_with('\\') ? Result<std::string>(Err(url + ": the address holds a quote"))
                                          : fetch_into(url, asset_dir);
      if (fetched.ok()) {
        std::fprintf(stderr, "[compile] repaired external image %s \u2192 %s\n", url.c_str(), fetched->c_str());
        write_app_log("compile", "repaired external image " + url + " \u2192 " + *fetched);
        out += "\"src\":\"" + *fetched + "\"";
        done[url] = *fetched;
        changed = true;
      } else {
        out.append(text.substr(start, end - start));
        failures.push_back(fetched.error());
      }
      pos = end;
    }
    if (pos < text.size()) out.append(text.substr(pos));

    // A rewrite that no longer reads as a document is neither used nor
    // stored; its pictures are named in the warnings.
    if (changed && !json::parse(out).ok()) {
      changed = false;
      for (const auto& [url, file] : done) failures.push_back(url + ": the document could not be rewritten");
    }
    if (changed) {
      auto stored = db::read_document_content(conn, doc.id);
      Status st;
      bool exists = true;
      if (!stored.ok()) {
        // Merged chapters and the automatic references page have no row.
        auto row = db::load_document(conn, doc.id);
        if (row.ok() && !row->has_value()) {
          exists = false;
        } else {
          st = Status(Err(stored.error()));
        }
      } else if (std::string rewritten = rewrite(*stored, done); json::parse(rewritten).ok()) {
        st = db::write_document_content(conn, doc.id, rewritten);
      } else {
        st = Status(Err("the rewritten document would not parse"));
      }
      if (exists && !st.ok()) {
        std::fprintf(stderr, "[compile] could not persist image repair for %s: %s\n", doc.id.c_str(),
                     st.error().c_str());
        write_app_log("compile", "could not persist image repair for " + doc.id + ": " + st.error());
      }
      doc.content = std::move(out);
    }
    for (const auto& f : failures) {
      warnings.push_back({"image",
                          "In \"" + doc.title + "\": image could not be downloaded (" + f +
                              "). Delete it and re-insert as PNG or JPG.",
                          doc.id});
    }
  }
  return warnings;
}

}  // namespace parvel::compile
