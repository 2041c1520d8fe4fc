#include "manifest/csp.hpp"

#include <algorithm>
#include <cctype>
#include <random>

namespace parvel::manifest {

const std::string& content_security_policy() {
  static const std::string policy = [] {
    std::string asset(kAssetSources);
    std::string p;
    p += "default-src 'self'; ";
    p += "connect-src 'self' " + std::string(kWebServiceOrigin) + " " +
         std::string(kBackendServiceOrigin) + " " + asset + "; ";
    p += "font-src 'self' " + asset + " data:; ";
    p += "frame-src " + asset + "; ";
    p += "img-src 'self' " + asset + " data: blob:; ";
    p += "script-src 'self' 'wasm-unsafe-eval'; ";
    p += "style-src 'self' 'unsafe-inline'";
    return p;
  }();
  return policy;
}

std::span<const std::string_view> csp_unmodified_directives() {
  static constexpr std::string_view kList[] = {"style-src"};
  return kList;
}

std::vector<uint64_t> replace_script_nonces(std::string& page) {
  std::vector<uint64_t> nonces;
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  size_t pos = 0;
  while ((pos = page.find(kScriptNoncePlaceholder, pos)) != std::string::npos) {
    uint64_t n = rng();
    std::string text = std::to_string(n);
    page.replace(pos, kScriptNoncePlaceholder.size(), text);
    pos += text.size();
    nonces.push_back(n);
  }
  return nonces;
}

namespace {

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

std::vector<Directive> split_policy(std::string_view policy) {
  std::vector<Directive> out;
  size_t start = 0;
  while (start <= policy.size()) {
    size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string_view part = policy.substr(start, end - start);
    Directive d;
    size_t i = 0;
    while (i < part.size()) {
      while (i < part.size() && std::isspace(static_cast<unsigned char>(part[i]))) ++i;
      size_t j = i;
      while (j < part.size() && !std::isspace(static_cast<unsigned char>(part[j]))) ++j;
      if (j > i) {
        std::string word(part.substr(i, j - i));
        if (d.name.empty())
          d.name = std::move(word);
        else
          d.sources.push_back(std::move(word));
      }
      i = j;
    }
    if (!d.name.empty()) out.push_back(std::move(d));
    start = end + 1;
  }
  return out;
}

bool unmodifiable(std::string_view name) {
  auto list = csp_unmodified_directives();
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

std::string compose_csp_header(std::string_view policy, std::span<const CspHash> global_hashes,
                               std::span<const CspHash> page_hashes,
                               std::span<const uint64_t> nonces) {
  std::vector<Directive> dirs = split_policy(policy);
  std::vector<std::string_view> script_hashes;
  for (const auto* list : {&global_hashes, &page_hashes})
    for (const CspHash& h : *list)
      if (h.kind == HashKind::Script) script_hashes.push_back(h.value);

  if (!unmodifiable("script-src") && (!nonces.empty() || !script_hashes.empty())) {
    auto it = std::find_if(dirs.begin(), dirs.end(),
                           [](const Directive& d) { return d.name == "script-src"; });
    if (it == dirs.end()) {
      dirs.push_back(Directive{"script-src", {}});
      it = dirs.end() - 1;
    }
    if (std::find(it->sources.begin(), it->sources.end(), "'self'") == it->sources.end())
      it->sources.insert(it->sources.begin(), "'self'");
    for (uint64_t n : nonces) it->sources.push_back("'nonce-" + std::to_string(n) + "'");
    for (std::string_view h : script_hashes) it->sources.emplace_back(h);
  }

  std::string out;
  for (const Directive& d : dirs) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const std::string& s : d.sources) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

}  // namespace parvel::manifest
