/*
 * Computes the CSP source expression for a script: the text is normalised, hashed with SHA-256
 * through libsodium and Base64-encoded with padding.
 */
#include "script_hash.h"

#include <sodium.h>

#include <array>

namespace korvi::page_table {

std::string csp_sha256(std::string_view text) {
  std::string normal;
  normal.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A CR directly before an LF is dropped; a lone CR stays.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    normal.push_back(text[i]);
  }
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(normal.data()), normal.size());
  std::array<char, sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)> b64{};
  sodium_bin2base64(b64.data(), b64.size(), digest.data(), digest.size(), sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64.data()) + "'";
}

}  // namespace korvi::page_table
