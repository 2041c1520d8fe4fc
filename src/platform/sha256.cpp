#include "platform/sha256.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

namespace parvel::platform {

Sha256Digest sha256(std::string_view bytes) {
  Sha256Digest out{};
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, EVP_sha256(), nullptr) != 1 ||
      len != out.size()) {
    // Only an allocation failure inside libcrypto gets here.
    std::abort();
  }
  return out;
}

Sha256Digest hmac_sha256(std::string_view key, std::string_view bytes) {
  Sha256Digest out{};
  unsigned int len = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(bytes.data()),
            bytes.size(), out.data(), &len) ||
      len != out.size())
    std::abort();  // as above: only an allocation failure
  return out;
}

void push_hex_bytes(const uint8_t* bytes, size_t len, std::string& out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out.reserve(out.size() + len * 2);
  for (size_t i = 0; i < len; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0x0f]);
  }
}

void push_hex_bytes(std::string_view bytes, std::string& out) {
  push_hex_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
}

std::string sha256_hex(std::string_view bytes) {
  Sha256Digest d = sha256(bytes);
  std::string out;
  push_hex_bytes(d.data(), d.size(), out);
  return out;
}

std::optional<std::string> sha256_file_hex(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
  std::vector<char> piece(1 << 20);
  while (in) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    const std::streamsize got = in.gcount();
    if (got > 0 && EVP_DigestUpdate(ctx.get(), piece.data(), static_cast<size_t>(got)) != 1) return std::nullopt;
  }
  if (!in.eof()) return std::nullopt;
  Sha256Digest out{};
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), out.data(), &len) != 1 || len != out.size()) return std::nullopt;
  std::string hex;
  push_hex_bytes(out.data(), out.size(), hex);
  return hex;
}

}  // namespace parvel::platform
