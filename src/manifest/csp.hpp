// The page's content-security policy and the way the header of a served page
// is composed from it and from the asset table's script hashes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/asset_table.hpp"

namespace parvel::manifest {

// Origins of the maker's two web services (update endpoints, feedback).
inline constexpr std::string_view kWebServiceOrigin = "https://www.parvel.app";
inline constexpr std::string_view kBackendServiceOrigin = "https://api.parvel.app";

// The fixed origin of the application scheme. It must never change between
// versions: the page's local storage belongs to it.
inline constexpr std::string_view kAppScheme = "parvel";
inline constexpr std::string_view kAppOrigin = "parvel://localhost";

// The asset protocol through which the page shows local files, in the three
// forms a policy has to name.
inline constexpr std::string_view kAssetScheme = "asset";
inline constexpr std::string_view kAssetSources = "asset: http://asset.localhost https://asset.localhost";

// Placeholder in a page's text that is replaced by a fresh script nonce.
inline constexpr std::string_view kScriptNoncePlaceholder = "__PARVEL_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__PARVEL_STYLE_NONCE__";

// The configured policy, one line of directives separated by "; ".
const std::string& content_security_policy();

// Directives that the asset server sends exactly as configured.
std::span<const std::string_view> csp_unmodified_directives();

// Replaces every script-nonce placeholder in `page` with a fresh random
// unsigned 64-bit number (one per occurrence) and returns the numbers.
std::vector<uint64_t> replace_script_nonces(std::string& page);

// Composes the policy header for a page: script-src gets 'self' (when
// anything is added), one 'nonce-N' per nonce and the script hashes in the
// order given; directives on the do-not-modify list are left as written.
std::string compose_csp_header(std::string_view policy, std::span<const CspHash> global_hashes,
                               std::span<const CspHash> page_hashes,
                               std::span<const uint64_t> nonces);

}  // namespace parvel::manifest
