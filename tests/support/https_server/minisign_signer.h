#pragma once
// A throwaway minisign key pair made by the real minisign tool, and signatures made with it.
#include <string>

#include "test_https_server.h"

namespace korvi::testing {

class MinisignSigner {
 public:
  MinisignSigner();  // a new key pair without a password
  // The Base64 text of the public key file, as the configuration carries it.
  std::string public_key_base64() const;
  // Signs bytes; legacy signs the file itself ("Ed"), otherwise its BLAKE2b-512 digest ("ED").
  // Returns the Base64 text of the signature file, as a manifest carries it.
  std::string sign(const std::string& bytes, bool legacy = false, const std::string& trusted_comment = "") const;
  // The signature file itself (not Base64), for tests that edit it.
  std::string sign_raw(const std::string& bytes, bool legacy = false) const;

 private:
  TempDir dir_;
};

std::string base64(const std::string& bytes);
std::string unbase64(const std::string& text);

}  // namespace korvi::testing
