/*
 * Wraps the minisign command-line tool for tests. The constructor makes a key pair in the signer's
 * own temporary folder. sign writes the bytes to a fresh file there, runs minisign on it and
 * returns the signature file as Base64, and sign_raw is that result decoded again. base64 and
 * unbase64 use libsodium's original, padded alphabet, and a process-wide counter gives each
 * signing its own file name.
 */
#include "minisign_signer.h"

#include <sodium.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace korvi::testing {
namespace {

// Output is thrown away; any nonzero status from the shell, including a missing minisign, throws
// with the command text.
void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// Atomic, so concurrent sign calls always draw distinct numbers.
std::atomic<int> counter{0};

}  // namespace

std::string base64(const std::string& bytes) {
  // The encoded length includes the terminating zero, so the buffer is one byte longer than the
  // text: 3 bytes give 4 characters plus 1.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

std::string unbase64(const std::string& text) {
  // Decoded data is never longer than its text, so text.size() bytes always suffice; len then
  // gives the real size, so "AAAA" ends as 3 bytes.
  std::string out(text.size(), '\0');
  size_t len = 0;
  // No characters are ignored, so a newline or space anywhere in the text makes decoding fail and
  // throw.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    throw std::runtime_error("bad base64 in a test");
  }
  out.resize(len);
  return out;
}

MinisignSigner::MinisignSigner() {
  // Both key files go into the signer's own folder, and the secret key has no password, so later
  // signing needs no input.
  run("minisign -G -W -p '" + dir_.file("key.pub") + "' -s '" + dir_.file("key.sec") + "'");
}

std::string MinisignSigner::public_key_base64() const { return base64(dir_.read("key.pub")); }

std::string MinisignSigner::sign_raw(const std::string& bytes, bool legacy) const {
  return unbase64(sign(bytes, legacy));
}

std::string MinisignSigner::sign(const std::string& bytes, bool legacy, const std::string& trusted_comment) const {
  std::string name = "file" + std::to_string(counter++);
  dir_.write(name, bytes);
  std::string command = "minisign -S -s '" + dir_.file("key.sec") + "' -m '" + dir_.file(name) + "' -x '" +
                        dir_.file(name + ".sig") + "'";
  if (legacy) command += " -l";
  // An empty trusted_comment leaves the -t option out entirely.
  if (!trusted_comment.empty()) command += " -t '" + trusted_comment + "'";
  run(command);
  // Reads the signature file minisign wrote next to the signed file.
  return base64(dir_.read(name + ".sig"));
}

}  // namespace korvi::testing
