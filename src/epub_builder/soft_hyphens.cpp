#include "epub_builder/soft_hyphens.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iconv.h>
#include <map>
#include <mutex>
#include <vector>

extern "C" {
#include <hyphen.h>
}

#if defined(__SANITIZE_ADDRESS__)
#define PARVEL_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PARVEL_LEAK_CHECKED 1
#endif
#endif
#ifdef PARVEL_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

#include "tiptap/unicode.hpp"

namespace parvel::epub_builder {

namespace uni = tiptap::uni;

namespace {

bool is_word_char(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return c >= 0xAA && uni::is_alphabetic(c);
}

// Where the system keeps the pattern files of its hyphenation packages.
constexpr const char* kPatternFolder = "/usr/share/hyphen";

// The library's loader loses some of what it allocates for a pattern file
// that repeats a pattern (the German and Russian ones do): hnj_hyphen_free
// cannot reach it, and no call frees it. Each file is loaded once per
// process, so it is a few hundred bytes; under the leak checker, what this
// thread allocates during the load is not reported. A suppression could not
// single it out: the library keeps no frame pointers, so the recorded stacks
// end in hnj_malloc, which also allocates the hyphenation results freed below.
HyphenDict* load_patterns(const std::string& path) {
#ifdef PARVEL_LEAK_CHECKED
  __lsan_disable();
#endif
  HyphenDict* dict = hnj_hyphen_load(path.c_str());
#ifdef PARVEL_LEAK_CHECKED
  __lsan_enable();
#endif
  return dict;
}

}  // namespace

struct HyphenLanguage::Dict {
  std::string path;
  std::once_flag load_once;
  HyphenDict* dict = nullptr;
  iconv_t to_cset = reinterpret_cast<iconv_t>(-1);  // none for UTF-8 dictionaries
  std::mutex convert_mutex;

  // The patterns, read when the first word long enough to break asks for
  // them: most headings have none, and reading a pattern file takes longer
  // than the rest of a book's pages. Null when the file cannot be read.
  HyphenDict* loaded() {
    std::call_once(load_once, [&] {
      dict = load_patterns(path);
      // An 8-bit dictionary (ISO8859-1, KOI8-R ...) gets the words in its set.
      if (dict != nullptr && !dict->utf8) {
        to_cset = iconv_open(dict->cset, "UTF-8");
        if (to_cset == reinterpret_cast<iconv_t>(-1)) {
          hnj_hyphen_free(dict);
          dict = nullptr;
        }
      }
    });
    return dict;
  }

  ~Dict() {
    if (dict != nullptr) hnj_hyphen_free(dict);
    if (to_cset != reinterpret_cast<iconv_t>(-1)) iconv_close(to_cset);
  }

  // One character (UTF-8) appended in the dictionary's set; false when the
  // set cannot hold it.
  bool append_encoded(const std::string& ch, std::string& out) {
    if (to_cset == reinterpret_cast<iconv_t>(-1)) {
      out += ch;
      return true;
    }
    std::lock_guard lock(convert_mutex);
    iconv(to_cset, nullptr, nullptr, nullptr, nullptr);
    char buf[16];
    char* in = const_cast<char*>(ch.data());
    size_t in_left = ch.size();
    char* o = buf;
    size_t o_left = sizeof buf;
    if (iconv(to_cset, &in, &in_left, &o, &o_left) == static_cast<size_t>(-1) || in_left != 0 || o == buf)
      return false;
    out.append(buf, static_cast<size_t>(o - buf));
    return true;
  }
};

std::string insert_soft_hyphens_html(std::string_view html) {
  std::string out;
  out.reserve(html.size() + html.size() / 8);
  bool in_tag = false;
  bool in_entity = false;
  size_t i = 0;
  while (i < html.size()) {
    const char c = html[i];
    if (!in_tag && !in_entity) {
      size_t j = i;
      const char32_t cp = uni::next_cp(html, j);
      if (is_word_char(cp)) {
        // The whole word, with the start of each code point.
        std::vector<size_t> starts;
        size_t end = i;
        while (end < html.size()) {
          size_t k = end;
          if (!is_word_char(uni::next_cp(html, k))) break;
          starts.push_back(end);
          end = k;
        }
        if (starts.size() <= 10) {
          out.append(html.substr(i, end - i));
        } else {
          for (size_t n = 0; n < starts.size(); ++n) {
            if (n > 0 && n % 6 == 0) out += kSoftHyphen;
            const size_t stop = n + 1 < starts.size() ? starts[n + 1] : end;
            out.append(html.substr(starts[n], stop - starts[n]));
          }
        }
        i = end;
        continue;
      }
    }
    if (c == '<') in_tag = true;
    else if (c == '>') in_tag = false;
    else if (c == '&' && !in_tag) in_entity = true;
    else if (c == ';') in_entity = false;
    out += c;
    ++i;
  }
  return out;
}

std::string HyphenLanguage::hyphenate(std::string_view word) const {
  std::string w(word);
  if (!dict_ || w.empty() || dict_->loaded() == nullptr) return w;
  // The patterns are lower case and in the dictionary's own character set:
  // the breaks are found on the lower-cased word in that set (character for
  // character) and placed into the word as written.
  std::string encoded;
  std::vector<size_t> starts;       // character starts in the word as written
  std::vector<size_t> encoded_ends;  // last byte of each character in `encoded`
  for (size_t i = 0; i < w.size();) {
    starts.push_back(i);
    const char32_t c = uni::next_cp(w, i);
    std::string one;
    uni::append_utf8(one, c);
    std::string l = uni::to_lower(one);
    if (uni::count_code_points(l) != 1) l = one;
    if (!dict_->append_encoded(l, encoded)) return w;
    encoded_ends.push_back(encoded.size() - 1);
  }
  std::vector<char> hyphens(encoded.size() + 5, '0');
  char** rep = nullptr;
  int* pos = nullptr;
  int* cut = nullptr;
  // The dictionary's own LEFTHYPHENMIN and RIGHTHYPHENMIN (0 asks for them).
  const int rc = hnj_hyphen_hyphenate3(dict_->dict, encoded.c_str(), static_cast<int>(encoded.size()),
                                       hyphens.data(), nullptr, &rep, &pos, &cut, 0, 0, 0, 0);
  if (rep != nullptr) {
    // A break that changes the letters around it (old German "ck") is left out.
    for (size_t k = 0; k < encoded.size(); ++k) {
      if (rep[k] != nullptr) hyphens[k] = '0';
      std::free(rep[k]);
    }
    std::free(rep);
  }
  std::free(pos);
  std::free(cut);
  if (rc != 0) return w;
  std::string out;
  for (size_t n = 0; n < starts.size(); ++n) {
    const size_t stop = n + 1 < starts.size() ? starts[n + 1] : w.size();
    out.append(w, starts[n], stop - starts[n]);
    // A UTF-8 dictionary answers one mark per character, an 8-bit one one per byte.
    const size_t at = dict_->dict->utf8 ? n : encoded_ends[n];
    if (n + 1 < starts.size() && (hyphens[at] & 1)) out += kSoftHyphen;
  }
  return out;
}

std::optional<HyphenLanguage> hyphen_language_for(std::string_view language) {
  // Primary subtag and region: "pt-BR" looks for hyph_pt_BR, then any
  // hyph_pt_*; "en" prefers en_US.
  std::string lang, region;
  size_t i = 0;
  while (i < language.size() && language[i] != '-' && language[i] != '_') {
    const char c = language[i++];
    if (c != ' ') lang += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  if (i < language.size()) {
    for (++i; i < language.size() && language[i] != '-' && language[i] != '_'; ++i) {
      const char c = language[i];
      region += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
  }
  if (lang.size() < 2 || lang.size() > 3) return std::nullopt;
  for (char c : lang)
    if (c < 'a' || c > 'z') return std::nullopt;
  for (char c : region)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return std::nullopt;

  namespace fs = std::filesystem;
  std::vector<std::string> wanted;
  if (!region.empty()) wanted.push_back("hyph_" + lang + "_" + region + ".dic");
  if (lang == "en") wanted.push_back("hyph_en_US.dic");
  wanted.push_back("hyph_" + lang + ".dic");
  std::string found;
  std::error_code ec;
  for (const auto& name : wanted) {
    if (fs::is_regular_file(fs::path(kPatternFolder) / name, ec)) {
      found = (fs::path(kPatternFolder) / name).string();
      break;
    }
  }
  if (found.empty()) {
    std::vector<std::string> any;
    for (fs::directory_iterator it(kPatternFolder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.rfind("hyph_" + lang + "_", 0) == 0 && name.size() > 4 && name.ends_with(".dic"))
        any.push_back(it->path().string());
    }
    if (any.empty()) return std::nullopt;
    std::sort(any.begin(), any.end());
    found = any.front();
  }

  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<HyphenLanguage::Dict>> loaded;
  std::lock_guard lock(mutex);
  auto it = loaded.find(found);
  if (it == loaded.end()) {
    auto d = std::make_shared<HyphenLanguage::Dict>();
    d->path = found;
    it = loaded.emplace(found, std::move(d)).first;
  }
  return HyphenLanguage(it->second);
}

void flush_hyphenated_word(std::string& word, std::string& out, const HyphenLanguage& language, size_t min_chars) {
  if (uni::count_code_points(word) > min_chars) out += language.hyphenate(word);
  else out += word;
  word.clear();
}

}  // namespace parvel::epub_builder
