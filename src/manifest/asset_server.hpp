// Answers requests of the application scheme from the embedded asset table.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "manifest/asset_table.hpp"
#include "platform/result.hpp"

namespace parvel::manifest {

struct ServedAsset {
  std::string key;   // the table key that answered (after fallbacks)
  std::string body;  // unpacked bytes
  std::string mime;
  std::optional<std::string> csp;  // "Content-Security-Policy" for pages only
};


// The key that answers a request path: the path itself, then the path with
// ".html", then with "/index.html", then "/index.html". nullptr when none.
const AssetEntry* resolve_asset(const AssetTable& table, std::string_view request_path);

// MIME type from the content's signature and the requested path's extension.
std::string asset_mime_type(std::string_view request_path, std::string_view served_key,
                            std::string_view content);

// The policy of a local file shown through the asset protocol, which holds
// saved web pages from anywhere: a document (HTML, XHTML, SVG) may use its
// own inline styles and the pictures and fonts it carries as data, and loads
// nothing else: no picture, frame, style sheet, font, script or form target
// from an address, and no other local file. Other files (pictures, PDFs,
// text) get none.
inline constexpr std::string_view kLocalDocumentPolicy =
    "default-src 'none'; style-src 'unsafe-inline' data:; img-src data:; font-src data:; media-src data:; "
    "base-uri 'none'; form-action 'none'";
std::optional<std::string> local_file_policy(std::string_view mime);

// Full request handling: fallbacks, unpacking, MIME type and, for HTML pages,
// nonces and the policy header.
Result<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path);

}  // namespace parvel::manifest
