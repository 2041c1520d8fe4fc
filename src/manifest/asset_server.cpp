#include "manifest/asset_server.hpp"

#include <cstring>
#include <vector>

#include "manifest/csp.hpp"
#include "platform/ascii.hpp"

namespace parvel::manifest {

namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string_view extension_of(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

const char* mime_for_extension(std::string_view ext_raw) {
  std::string ext = lower(ext_raw);
  struct Pair {
    const char* ext;
    const char* mime;
  };
  static constexpr Pair kMap[] = {
      {"html", "text/html"},        {"htm", "text/html"},
      {"js", "text/javascript"},    {"mjs", "text/javascript"},
      {"css", "text/css"},          {"json", "application/json"},
      {"map", "application/json"},  {"webmanifest", "application/manifest+json"},
      {"svg", "image/svg+xml"},     {"png", "image/png"},
      {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},         {"webp", "image/webp"},
      {"avif", "image/avif"},       {"ico", "image/vnd.microsoft.icon"},
      {"woff", "font/woff"},        {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},          {"otf", "font/otf"},
      {"wasm", "application/wasm"}, {"txt", "text/plain"},
      {"xml", "application/xml"},   {"pdf", "application/pdf"},
  };
  for (const Pair& p : kMap)
    if (ext == p.ext) return p.mime;
  return nullptr;
}

bool starts_with_bytes(std::string_view s, const char* magic, size_t n) {
  return s.size() >= n && std::memcmp(s.data(), magic, n) == 0;
}

// Binary formats that announce themselves in their first bytes.
const char* mime_for_signature(std::string_view c) {
  if (starts_with_bytes(c, "\x89PNG\r\n\x1a\n", 8)) return "image/png";
  if (starts_with_bytes(c, "\xff\xd8\xff", 3)) return "image/jpeg";
  if (starts_with_bytes(c, "GIF87a", 6) || starts_with_bytes(c, "GIF89a", 6)) return "image/gif";
  if (c.size() >= 12 && starts_with_bytes(c, "RIFF", 4) && c.substr(8, 4) == "WEBP")
    return "image/webp";
  if (starts_with_bytes(c, "wOF2", 4)) return "font/woff2";
  if (starts_with_bytes(c, "wOFF", 4)) return "font/woff";
  if (starts_with_bytes(c, "\0asm", 4)) return "application/wasm";
  if (starts_with_bytes(c, "%PDF-", 5)) return "application/pdf";
  if (starts_with_bytes(c, "\x00\x01\x00\x00", 4)) return "font/ttf";
  if (starts_with_bytes(c, "OTTO", 4)) return "font/otf";
  return nullptr;
}

bool looks_like_html(std::string_view c) {
  size_t i = 0;
  if (starts_with_bytes(c, "\xef\xbb\xbf", 3)) i = 3;
  while (i < c.size() && (c[i] == ' ' || c[i] == '\n' || c[i] == '\r' || c[i] == '\t')) ++i;
  std::string head = lower(c.substr(i, 14));
  return head.rfind("<!doctype html", 0) == 0 || head.rfind("<html", 0) == 0;
}

}  // namespace

const AssetEntry* resolve_asset(const AssetTable& table, std::string_view request_path) {
  std::string_view raw = request_path;
  // Only the path takes part: a query or fragment never names an asset.
  size_t cut = raw.find_first_of("?#");
  if (cut != std::string_view::npos) raw = raw.substr(0, cut);
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  std::string path = platform::percent_decode(raw);
  if (path.empty())
    path = "index.html";
  else
    path.erase(0, 1);

  // "/" followed by the path's components; empty and "." components drop out.
  std::string joined;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string_view comp(path.data() + start, end - start);
    if (!comp.empty() && comp != ".") {
      joined += '/';
      joined += comp;
    }
    start = end + 1;
  }
  if (joined.empty()) joined = "/";

  if (const AssetEntry* e = table.find(joined)) return e;
  if (const AssetEntry* e = table.find(joined + ".html")) return e;
  if (const AssetEntry* e = table.find(joined + "/index.html")) return e;
  return table.find("/index.html");
}

std::string asset_mime_type(std::string_view request_path, std::string_view served_key,
                            std::string_view content) {
  if (const char* m = mime_for_signature(content)) return m;
  size_t cut = request_path.find_first_of("?#");
  if (cut != std::string_view::npos) request_path = request_path.substr(0, cut);
  while (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  if (const char* m = mime_for_extension(extension_of(request_path))) {
    // A request that fell back to a page names some other file: trust the page.
    if (!(ends_with(served_key, ".html") && looks_like_html(content) &&
          std::string_view(m) != "text/html"))
      return m;
  }
  if (looks_like_html(content)) return "text/html";
  if (const char* m = mime_for_extension(extension_of(served_key))) return m;
  return "application/octet-stream";
}

std::optional<std::string> local_file_policy(std::string_view mime) {
  mime = mime.substr(0, mime.find(';'));
  while (!mime.empty() && mime.back() == ' ') mime.remove_suffix(1);
  const std::string type = platform::ascii_lower(mime);
  if (type == "text/html" || type == "application/xhtml+xml" || type == "image/svg+xml" || type == "text/xml" ||
      type == "application/xml")
    return std::string(kLocalDocumentPolicy);
  return std::nullopt;
}

Result<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path) {
  const AssetEntry* e = resolve_asset(table, request_path);
  if (!e) return Err("no asset answers " + std::string(request_path));
  PARVEL_TRY(std::string body, table.unpack(*e));
  ServedAsset out;
  out.key = std::string(e->key);
  out.mime = asset_mime_type(request_path, e->key, body);
  if (ends_with(e->key, ".html")) {
    std::vector<uint64_t> nonces = replace_script_nonces(body);
    out.csp = compose_csp_header(content_security_policy(), table.global_hashes,
                                 table.page_hashes(e->key), nonces);
  }
  out.body = std::move(body);
  return out;
}

}  // namespace parvel::manifest
