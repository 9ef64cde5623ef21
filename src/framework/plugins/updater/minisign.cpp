/*
 * Checks minisign signatures with libsodium. verify_minisign parses the public key and the
 * signature texts, each a Base64 wrapping of a small text file whose second line is itself Base64.
 * It then compares the key ids and verifies the Ed25519 signature over the data or over its
 * BLAKE2b-512 digest. Last, it verifies the global signature that binds the trusted comment. The
 * parsers fail with a shared encoding message or an algorithm message, and verify_minisign calls
 * ensure_sodium before any other work.
 */
#include "framework/plugins/updater/minisign.h"

#include <sodium.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace korvi::updater {
namespace {

// Shared by both parsers for every length, line-count and Base64 failure, so a caller cannot tell
// which layer was malformed.
constexpr const char* kInvalidEncoding = "Invalid encoding in minisign data";
constexpr const char* kUnexpectedAlgorithm = "Unexpected signature algorithm";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

void ensure_sodium() {
  // sodium_init is safe to call from several threads and more than once.
  if (sodium_init() < 0) throw std::runtime_error("the cryptography library could not be initialised");
}

// Standard Base64 with padding; the whole text must decode.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  // Four Base64 characters give at most three bytes, and the extra three leave room: 44 characters
  // get a 36-byte buffer, which is later shrunk to the decoded length.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  // Decoding must stop exactly at the end of the text; a stray character leaves end short of it,
  // and then the whole decode is refused.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

std::string_view trim_blanks_and_line_ends(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// The lines of a decoded file, without line ends ("\n" or "\r\n").
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // Using <= keeps a final empty line: "a\nb\n" yields "a", "b" and "", and an empty text yields
  // one empty line.
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

Outcome<MinisignPublicKey> parse_public_key(std::string_view base64_text) {
  using Result = Outcome<MinisignPublicKey>;
  auto file = decode_base64(trim_blanks_and_line_ends(base64_text));
  if (!file) return Result::fail(kInvalidEncoding);
  auto lines = lines_of(as_text(*file));
  if (lines.size() < 2) return Result::fail(kInvalidEncoding);
  // The key line decodes to 42 bytes: a two-byte algorithm tag, then an 8-byte key id at offset 2,
  // then the 32-byte Ed25519 key at offset 10.
  auto key_line = decode_base64(trim_blanks_and_line_ends(lines[1]));
  if (!key_line || key_line->size() != 42) return Result::fail(kInvalidEncoding);
  // A key with either tag is accepted; the tag that decides prehashing is the one on the
  // signature.
  if ((*key_line)[0] != 'E' || ((*key_line)[1] != 'd' && (*key_line)[1] != 'D')) return Result::fail(kUnexpectedAlgorithm);
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), key_line->data() + 2, 8);
  std::memcpy(key.key.data(), key_line->data() + 10, 32);
  return Result::ok(key);
}

Outcome<MinisignSignature> parse_signature(std::string_view base64_text) {
  using Result = Outcome<MinisignSignature>;
  auto file = decode_base64(trim_blanks_and_line_ends(base64_text));
  if (!file) {
    return Result::fail("failed to decode base64 signature `" + std::string(base64_text) +
                        "`: the signature must be the whole contents of the .sig file made when the installer "
                        "was packaged");
  }
  auto lines = lines_of(as_text(*file));
  // Four lines are needed: the untrusted comment, the signature, the trusted comment and the
  // global signature. Any further lines are ignored.
  if (lines.size() < 4) return Result::fail(kInvalidEncoding);
  auto sig_line = decode_base64(trim_blanks_and_line_ends(lines[1]));
  // 74 bytes: the two-byte tag, the 8-byte key id and the 64-byte signature.
  if (!sig_line || sig_line->size() != 74) return Result::fail(kInvalidEncoding);
  MinisignSignature sig;
  if ((*sig_line)[0] == 'E' && (*sig_line)[1] == 'd') {
    sig.prehashed = false;
  } else if ((*sig_line)[0] == 'E' && (*sig_line)[1] == 'D') {
    sig.prehashed = true;
  } else {
    return Result::fail(kUnexpectedAlgorithm);
  }
  std::memcpy(sig.key_id.data(), sig_line->data() + 2, 8);
  std::memcpy(sig.signature.data(), sig_line->data() + 10, 64);
  // The trusted comment is kept as it stands after its prefix, without trimming, because the
  // global signature covers those exact bytes.
  if (lines[2].substr(0, kTrustedPrefix.size()) != kTrustedPrefix) return Result::fail(kInvalidEncoding);
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = decode_base64(trim_blanks_and_line_ends(lines[3]));
  if (!global || global->size() != 64) return Result::fail(kInvalidEncoding);
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return Result::ok(std::move(sig));
}

std::optional<std::string> verify_minisign(std::string_view public_key_base64, std::string_view signature_base64,
                                           std::span<const std::uint8_t> data) {
  ensure_sodium();
  auto key = parse_public_key(public_key_base64);
  if (!key.is_ok()) return key.error();
  auto sig = parse_signature(signature_base64);
  if (!sig.is_ok()) return sig.error();
  const auto& k = key.value();
  const auto& s = sig.value();
  // The ids are compared before any cryptography, so a wrong key gets its own message.
  if (k.key_id != s.key_id) return "The signature was created with a different key than the one provided";

  int verified;
  if (s.prehashed) {
    // Prehashed signatures sign the unkeyed 64-byte BLAKE2b digest of the whole data rather than
    // the data itself.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(s.signature.data(), digest.data(), digest.size(), k.key.data());
  } else {
    verified = crypto_sign_verify_detached(s.signature.data(), data.data(), data.size(), k.key.data());
  }
  if (verified != 0) return "The signature verification failed";

  // The global message is the 64 signature bytes followed by the trusted comment text. Because it
  // is checked last, the comment is accepted only once the data signature has passed.
  std::vector<std::uint8_t> global_message(s.signature.begin(), s.signature.end());
  global_message.insert(global_message.end(), s.trusted_comment.begin(), s.trusted_comment.end());
  if (crypto_sign_verify_detached(s.global_signature.data(), global_message.data(), global_message.size(),
                                  k.key.data()) != 0) {
    return "The signature verification failed";
  }
  return std::nullopt;
}

}  // namespace korvi::updater
