// The update check: the release manifest from the maker's endpoints, the
// version comparison and the minisign signature check against the
// configured public key. Installing is not done by the program on Linux:
// updates come through the package manager, and nothing downloaded is run.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "platform/result.hpp"

namespace parvel::shell {

// The platform key of this build in a release manifest ("linux-x86_64").
std::string_view release_platform_key();

struct ReleaseInfo {
  std::string version;
  std::string current_version;
  std::string notes;
  std::string pub_date;
  std::string url;
  std::string signature;
  json::Value raw;
};

// Reads a release manifest ({version, notes, pub_date, platforms: {key:
// {url, signature}}}). Answers the release when it is newer than `current`,
// none when it is not; an error when the manifest is unusable.
Result<std::optional<ReleaseInfo>> read_release_manifest(std::string_view body, std::string_view current,
                                                         std::string_view platform_key);

struct HttpAnswer {
  long status = 0;
  std::string body;
};
using HttpFetch = std::function<Result<HttpAnswer>(const std::string& url)>;

// Asks the endpoints in order; the first that answers a usable manifest
// decides, "204 No Content" means no update. Unreachable endpoints and
// failed statuses are skipped.
Result<std::optional<ReleaseInfo>> check_for_update(const std::vector<std::string>& endpoints,
                                                    std::string_view current, const HttpFetch& fetch);

// GET over https only, certificates and host names checked.
Result<HttpAnswer> https_get(const std::string& url);

// Verifies a minisign signature. Both texts are Base64 forms of the
// minisign files (public key file, signature file), as the configuration
// and release manifests carry them.
Status verify_minisign(std::string_view pubkey_b64, std::string_view data, std::string_view signature_b64);

// The answer of an install request on this platform.
inline constexpr std::string_view kInstallUnavailable =
    "Parvel can't install updates itself on Linux. Please update Parvel through your system's "
    "package manager.";

}  // namespace parvel::shell
