// Web archives as browsers save them: a property list (binary, XML or the
// older text form) holding the page, the resources it loaded and the
// archives of its frames. Reading is all or nothing: an unknown, repeated or
// missing key, or a value of the wrong type, at any depth, fails the read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "web_page/plist.hpp"

namespace parvel::web_page {

struct WebResource {
  std::string data;  // WebResourceData
  std::string url;   // WebResourceURL
  std::optional<std::string> frame_name;          // WebResourceFrameName
  std::string mime_type;                          // WebResourceMIMEType
  std::optional<std::string> text_encoding_name;  // WebResourceTextEncodingName
  std::optional<std::string> response;            // WebResourceResponse, opaque bytes
};

struct WebArchive {
  WebResource main_resource;                                // WebMainResource
  std::optional<std::vector<WebResource>> subresources;     // WebSubresources
  std::optional<std::vector<WebArchive>> subframe_archives;  // WebSubframeArchives
};

// Where data is expected a string (its UTF-8 bytes) or an array of integers
// 0 to 255 is taken too; where a string is expected, data that is valid
// UTF-8; in both places a date, as its ISO 8601 text. The error text names
// the fault; the import shows one sentence for all of them.
Result<WebArchive> read_webarchive(std::string_view bytes, const PlistLimits& limits = {});

}  // namespace parvel::web_page
