// Link addresses as the written files need them: a valid URI reference
// (RFC 3986), made from what a writer typed or pasted.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace parvel::platform {

// The address as a valid URI reference. What is already valid stays byte for
// byte, "%" followed by two hex digits included; every other byte a URI may
// not hold where it stands (blanks, quotes, "<>\^`{|}", brackets outside an
// IP literal host, a second "#", bytes beyond ASCII) is percent-encoded as
// its UTF-8 bytes, and a "%" that starts no escape becomes "%25". White space
// around the address is dropped.
//
// None when no valid address can be made of it: nothing left after trimming,
// a scheme that is not one (it must start with a letter and hold only letters,
// digits, "+", "-" and "."), an authority whose port is not digits or whose
// bracketed host is not an IP literal, an "http" or "https" address without a
// host, or control characters anywhere.
std::optional<std::string> valid_link_uri(std::string_view address);

}  // namespace parvel::platform
