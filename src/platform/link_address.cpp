#include "platform/link_address.hpp"

namespace parvel::platform {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_unreserved(char c) { return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool is_sub_delim(char c) {
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

void encode_byte(unsigned char b, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[b >> 4];
  out += kHex[b & 0x0F];
}

// Copies `part`, keeping bytes `keep` accepts and valid escapes, encoding the
// rest.
template <typename Keep>
void copy_encoded(std::string_view part, Keep keep, std::string& out) {
  for (size_t i = 0; i < part.size(); ++i) {
    const char c = part[i];
    if (c == '%' && i + 2 < part.size() && is_hex(part[i + 1]) && is_hex(part[i + 2])) {
      out.append(part.substr(i, 3));
      i += 2;
    } else if (is_unreserved(c) || is_sub_delim(c) || keep(c)) {
      out += c;
    } else {
      encode_byte(static_cast<unsigned char>(c), out);
    }
  }
}

bool is_ip_literal(std::string_view host) {
  // "[" IPv6 or IPvFuture "]": hex digits, ":" and "." (and "v" forms).
  if (host.size() < 3 || host.front() != '[' || host.back() != ']') return false;
  for (char c : host.substr(1, host.size() - 2))
    if (!is_hex(c) && c != ':' && c != '.' && c != 'v' && c != 'V' && !is_unreserved(c) && !is_sub_delim(c))
      return false;
  return host.find(':') != std::string_view::npos || host[1] == 'v' || host[1] == 'V';
}

// "//" authority: userinfo "@" host ":" port.
bool copy_authority(std::string_view authority, std::string& out) {
  std::string_view host_port = authority;
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    copy_encoded(authority.substr(0, at), [](char c) { return c == ':'; }, out);
    out += '@';
    host_port = authority.substr(at + 1);
  }
  std::string_view host = host_port;
  std::string_view port;
  bool has_port = false;
  if (!host_port.empty() && host_port.front() == '[') {
    const size_t close = host_port.find(']');
    if (close == std::string_view::npos) return false;
    host = host_port.substr(0, close + 1);
    if (!is_ip_literal(host)) return false;
    std::string_view rest = host_port.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
      has_port = true;
    }
    out.append(host);
  } else {
    if (size_t colon = host_port.rfind(':'); colon != std::string_view::npos) {
      host = host_port.substr(0, colon);
      port = host_port.substr(colon + 1);
      has_port = true;
    }
    for (char c : host)
      if (c == '[' || c == ']' || c == ':' || c == '/' || c == '?' || c == '#' || c == '@' || is_blank(c)) return false;
    copy_encoded(host, [](char) { return false; }, out);
  }
  if (has_port) {
    for (char c : port)
      if (!is_digit(c)) return false;
    out += ':';
    out.append(port);
  }
  return true;
}

}  // namespace

std::optional<std::string> valid_link_uri(std::string_view address) {
  while (!address.empty() && is_blank(address.front())) address.remove_prefix(1);
  while (!address.empty() && is_blank(address.back())) address.remove_suffix(1);
  if (address.empty()) return std::nullopt;
  for (char c : address) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return std::nullopt;
  }

  std::string out;
  out.reserve(address.size() + 8);
  std::string_view rest = address;

  // A scheme: letters first, then letters, digits, "+", "-", "."; a colon
  // before any "/", "?" or "#" means one was meant.
  const size_t colon = rest.find(':');
  const size_t delim = rest.find_first_of("/?#");
  std::string scheme;
  if (colon != std::string_view::npos && (delim == std::string_view::npos || colon < delim)) {
    std::string_view s = rest.substr(0, colon);
    if (s.empty() || !is_alpha(s.front())) return std::nullopt;
    for (char c : s) {
      if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
      scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    out.append(s);
    out += ':';
    rest.remove_prefix(colon + 1);
  }

  const bool web = scheme == "http" || scheme == "https";
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const size_t end = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, end);
    if (web && (authority.empty() || authority.front() == ':' || authority.back() == '@')) return std::nullopt;
    out += "//";
    if (!copy_authority(authority, out)) return std::nullopt;
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  } else if (web) {
    return std::nullopt;
  }

  // Path, then query, then fragment; only the first "#" starts a fragment.
  const size_t hash = rest.find('#');
  const std::string_view before_fragment = rest.substr(0, hash);
  const size_t question = before_fragment.find('?');
  const auto path_char = [](char c) { return c == ':' || c == '@' || c == '/'; };
  const auto query_char = [](char c) { return c == ':' || c == '@' || c == '/' || c == '?'; };
  copy_encoded(before_fragment.substr(0, question), path_char, out);
  if (question != std::string_view::npos) {
    out += '?';
    copy_encoded(before_fragment.substr(question + 1), query_char, out);
  }
  if (hash != std::string_view::npos) {
    out += '#';
    copy_encoded(rest.substr(hash + 1), query_char, out);
  }
  return out;
}

}  // namespace parvel::platform
