#pragma once
// The minisign signature check of downloaded installers (Ed25519, optionally over the
// BLAKE2b-512 digest of the file).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "framework/outcome.h"

namespace korvi::updater {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // tag "ED": the signature is over the BLAKE2b-512 digest
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The Base64 text of a public key file (comment line, key line).
Outcome<MinisignPublicKey> parse_public_key(std::string_view base64_text);
// The Base64 text of a signature file (comment, signature, trusted comment, global signature).
Outcome<MinisignSignature> parse_signature(std::string_view base64_text);

// Checks data against the signature text with the key text: the key ids first, then the
// signature, then the global signature over the signature and the trusted comment. Nothing
// when the data verifies, else the error text.
std::optional<std::string> verify_minisign(std::string_view public_key_base64, std::string_view signature_base64,
                                           std::span<const std::uint8_t> data);

}  // namespace korvi::updater
