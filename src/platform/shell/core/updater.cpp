#include "platform/shell/core/updater.hpp"

#include <sodium.h>

#include <cstring>

#include "manifest/app_context.hpp"
#include "platform/curl_library.hpp"

namespace parvel::shell {

std::string_view release_platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

namespace {

const std::string* string_member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  return m ? m->if_string() : nullptr;
}

Result<std::string> base64_decode(std::string_view text) {
  std::string out(text.size(), '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        " \r\n", &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return Err("invalid Base64 text");
  out.resize(len);
  return out;
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    std::string line(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(std::move(line));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

}  // namespace

Result<std::optional<ReleaseInfo>> read_release_manifest(std::string_view body, std::string_view current,
                                                         std::string_view platform_key) {
  auto parsed = json::parse(body);
  if (!parsed.ok() || !parsed->is_object()) return Err("the release manifest is not a JSON object");
  const json::Value& m = *parsed;
  const std::string* version = string_member(m, "version");
  if (!version) return Err("the release manifest has no version");
  auto remote = manifest::parse_semver(*version);
  if (!remote.ok()) return Err("the release manifest's version is invalid: " + *version);
  auto here = manifest::parse_semver(current);
  if (!here.ok()) return Err(here.error());
  if (manifest::compare_semver(*remote, *here) <= 0) return std::optional<ReleaseInfo>();
  const json::Value* platforms = m.find("platforms");
  const json::Value* entry = platforms ? platforms->find(platform_key) : nullptr;
  const std::string* url = entry ? string_member(*entry, "url") : nullptr;
  const std::string* sig = entry ? string_member(*entry, "signature") : nullptr;
  if (!url || !sig)
    return Err("the release has no download and signature for this platform (" + std::string(platform_key) + ")");
  ReleaseInfo r;
  r.version = remote->pre.empty() ? *version : *version;
  if (!r.version.empty() && (r.version[0] == 'v' || r.version[0] == 'V')) r.version.erase(0, 1);
  r.current_version = std::string(current);
  if (const std::string* n = string_member(m, "notes")) r.notes = *n;
  if (const std::string* d = string_member(m, "pub_date")) r.pub_date = *d;
  r.url = *url;
  r.signature = *sig;
  r.raw = m;
  return std::optional<ReleaseInfo>(std::move(r));
}

Result<std::optional<ReleaseInfo>> check_for_update(const std::vector<std::string>& endpoints,
                                                    std::string_view current, const HttpFetch& fetch) {
  for (const std::string& url : endpoints) {
    auto answer = fetch(url);
    if (!answer.ok()) continue;
    if (answer->status == 204) return std::optional<ReleaseInfo>();
    if (answer->status < 200 || answer->status >= 300) continue;
    auto release = read_release_manifest(answer->body, current, release_platform_key());
    if (!release.ok()) {
      // A manifest that parses but lacks this platform is the check's error;
      // an unreadable answer counts as no manifest from that endpoint.
      if (release.error().rfind("the release has no download", 0) == 0) return release;
      continue;
    }
    return release;
  }
  return Err("Could not fetch a valid release JSON from the remote");
}

namespace {
size_t collect(char* data, size_t size, size_t n, void* user) {
  auto* out = static_cast<std::string*>(user);
  if (out->size() + size * n > (8u << 20)) return 0;  // a manifest is small
  out->append(data, size * n);
  return size * n;
}
}  // namespace

Result<HttpAnswer> https_get(const std::string& url) {
  if (url.rfind("https://", 0) != 0) return Err("update endpoints must use https: " + url);
  const platform::CurlLibrary& lib = platform::curl_library();
  if (!lib.failure.empty()) return Err("the HTTP client could not be started: " + lib.failure);
  CURL* curl = lib.easy_init();
  if (!curl) return Err("the HTTP client could not be started");
  HttpAnswer answer;
  lib.easy_setopt(curl, CURLOPT_URL, url.c_str());
  lib.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  lib.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  lib.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  lib.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  lib.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  lib.easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  lib.easy_setopt(curl, CURLOPT_USERAGENT, "Parvel/1.8.5");
  lib.easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  lib.easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  CURLcode rc = lib.easy_perform(curl);
  if (rc == CURLE_OK) lib.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  lib.easy_cleanup(curl);
  if (rc != CURLE_OK) return Err(lib.easy_strerror(rc));
  return answer;
}

Status verify_minisign(std::string_view pubkey_b64, std::string_view data, std::string_view signature_b64) {
  if (sodium_init() < 0) return Err("the signature library could not be started");
  auto key_file = base64_decode(pubkey_b64);
  if (!key_file.ok()) return Err("The public key is not valid Base64");
  auto sig_file = base64_decode(signature_b64);
  if (!sig_file.ok()) return Err("The signature is not valid Base64");
  std::vector<std::string> key_lines = lines_of(*key_file);
  std::vector<std::string> sig_lines = lines_of(*sig_file);
  if (key_lines.size() < 2) return Err("The public key is not a minisign public key");
  if (sig_lines.size() < 4 || sig_lines[2].rfind("trusted comment: ", 0) != 0)
    return Err("The signature is not a minisign signature");
  auto key = base64_decode(key_lines[1]);
  auto sig = base64_decode(sig_lines[1]);
  auto global = base64_decode(sig_lines[3]);
  if (!key.ok() || key->size() != 42 || key->compare(0, 2, "Ed") != 0)
    return Err("The public key is not a minisign public key");
  if (!sig.ok() || sig->size() != 74 || !global.ok() || global->size() != 64)
    return Err("The signature is not a minisign signature");
  if (sig->compare(2, 8, *key, 2, 8) != 0) return Err("The signature was made with another key");
  const auto* pk = reinterpret_cast<const unsigned char*>(key->data() + 10);
  const auto* s = reinterpret_cast<const unsigned char*>(sig->data() + 10);
  bool ok = false;
  if (sig->compare(0, 2, "Ed") == 0) {
    ok = crypto_sign_verify_detached(s, reinterpret_cast<const unsigned char*>(data.data()), data.size(), pk) == 0;
  } else if (sig->compare(0, 2, "ED") == 0) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                       nullptr, 0);
    ok = crypto_sign_verify_detached(s, digest, sizeof digest, pk) == 0;
  } else {
    return Err("The signature uses an unknown algorithm");
  }
  if (!ok) return Err("The signature verification failed");
  // The trusted comment is signed together with the signature.
  std::string trusted = sig_lines[2].substr(std::strlen("trusted comment: "));
  std::string signed_part(sig->data() + 10, 64);
  signed_part += trusted;
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size(),
                                  pk) != 0)
    return Err("The signature verification failed");
  return ok_status();
}

}  // namespace parvel::shell
