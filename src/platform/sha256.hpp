// SHA-256 digests and keyed hashes (OpenSSL libcrypto).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace parvel::platform {

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);

// HMAC-SHA-256 of `bytes` under `key`.
Sha256Digest hmac_sha256(std::string_view key, std::string_view bytes);

// Appends two lower-case hexadecimal digits for each byte to `out`.
void push_hex_bytes(std::string_view bytes, std::string& out);
void push_hex_bytes(const uint8_t* bytes, size_t len, std::string& out);

// The digest as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// The digest of a file's whole content, read in pieces, as 64 lower-case
// hexadecimal digits; none when the file cannot be read.
std::optional<std::string> sha256_file_hex(const std::filesystem::path& file);

}  // namespace parvel::platform
