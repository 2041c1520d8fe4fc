/*
 * Runs ICU regular expressions over UTF-8 text. The constructor compiles the pattern once; each
 * call then converts its text to UTF-16 and makes its own matcher, so concurrent calls share just
 * the compiled pattern. An ICU failure while compiling or starting a match comes out as no match.
 */
#include "ingest/text_patterns.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace parvel::ingest {

struct TextPattern::Impl {
  std::unique_ptr<icu::RegexPattern> pattern;
};

TextPattern::TextPattern(std::string_view pattern) : impl_(std::make_unique<Impl>()) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError pe;
  impl_->pattern.reset(icu::RegexPattern::compile(
      icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))), 0, pe,
      status));
  // A null pattern marks the failed compile; both matching methods test for it first.
  if (U_FAILURE(status)) impl_->pattern.reset();
}

TextPattern::~TextPattern() = default;

namespace {
// Texts past this length are never markers or titles; matching them is skipped.
constexpr size_t kMaxText = 1 << 20;
}  // namespace

std::optional<std::vector<std::optional<std::string>>> TextPattern::match(std::string_view text) const {
  if (!impl_->pattern || text.size() > kMaxText) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(u, status));
  if (U_FAILURE(status) || !m->matches(status) || U_FAILURE(status)) return std::nullopt;
  std::vector<std::optional<std::string>> groups;
  for (int32_t g = 0; g <= m->groupCount(); ++g) {
    UErrorCode gs = U_ZERO_ERROR;
    // A start of -1 means the group took no part, which differs from matching nothing: "[Verse]"
    // gives block marker group 2 as an empty string.
    if (m->start(g, gs) < 0 || U_FAILURE(gs)) {
      groups.emplace_back();
      continue;
    }
    std::string s;
    m->group(g, gs).toUTF8String(s);
    groups.emplace_back(std::move(s));
  }
  return groups;
}

// lookingAt ties the match to the start but lets text follow it, unlike matches above.
bool TextPattern::matches_start(std::string_view text) const {
  if (!impl_->pattern || text.size() > kMaxText) return false;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(u, status));
  if (U_FAILURE(status)) return false;
  bool ok = m->lookingAt(status);
  return U_SUCCESS(status) && ok;
}

const TextPattern& block_marker_pattern() {
  static const TextPattern p(
      "(?i)^\\[(Subheading|Attribution|Verse|WrittenNote|Conversation|AlignmentBlock|Blockquote)\\]\\s*(.*)$");
  return p;
}

// "12) Plan" fills groups 3 and 4 and leaves 1 and 2 none. "1.5" fails because whitespace must
// follow the mark, and "ab. x" because just one letter is allowed.
const TextPattern& list_item_pattern() {
  static const TextPattern p(
      "^(?:([\\u2022\\*\\-\\u2013\\u00B7])\\s+(.+)|(\\d+|[a-zA-Z])[.)]\\s+(.+))$");
  return p;
}

}  // namespace parvel::ingest
