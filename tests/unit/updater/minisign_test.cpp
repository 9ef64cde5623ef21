#include "framework/plugins/updater/minisign.h"

#include <gtest/gtest.h>

#include "minisign_signer.h"
#include "test_bytes.h"

namespace korvi::updater {
namespace {

using korvi::testing::base64;
using korvi::testing::bytes_of;
using korvi::testing::MinisignSigner;
using korvi::testing::unbase64;

// Line i of a decoded signature or key file.
std::string line(const std::string& file, int i) {
  // Each find steps past one more newline, so for i = 0 start stays 0. If line i has no newline
  // after it, substr takes the rest of the file.
  std::size_t start = 0;
  for (int n = 0; n < i; ++n) start = file.find('\n', start) + 1;
  return file.substr(start, file.find('\n', start) - start);
}

// The newline after line i is kept. Line i must end in '\n': otherwise find returns npos and
// substr throws out_of_range.
std::string replace_line(const std::string& file, int i, const std::string& with) {
  std::size_t start = 0;
  for (int n = 0; n < i; ++n) start = file.find('\n', start) + 1;
  return file.substr(0, start) + with + file.substr(file.find('\n', start));
}

class MinisignCheck : public ::testing::Test {
 protected:
  // The two signers are shared by every test in the suite, and TearDownTestSuite frees them.
  static void SetUpTestSuite() {
    signer_ = new MinisignSigner();
    other_ = new MinisignSigner();
  }
  static void TearDownTestSuite() {
    delete signer_;
    delete other_;
  }
  static MinisignSigner* signer_;
  static MinisignSigner* other_;
  // A payload of a few kilobytes that every signature in the suite covers.
  const std::string data_ = std::string("MZ") + std::string(5000, '\x90') + "installer";
};
MinisignSigner* MinisignCheck::signer_ = nullptr;
MinisignSigner* MinisignCheck::other_ = nullptr;

TEST_F(MinisignCheck, AcceptsBothModesOfTheRealTool) {
  for (bool legacy : {false, true}) {
    std::string sig = signer_->sign(data_, legacy);
    EXPECT_EQ(line(unbase64(line(unbase64(sig), 1)), 0).substr(0, 2), legacy ? "Ed" : "ED");
    EXPECT_EQ(verify_minisign(signer_->public_key_base64(), sig, bytes_of(data_)), std::nullopt) << legacy;
  }
}

TEST_F(MinisignCheck, RefusesWhatDoesNotVerify) {
  const std::string key = signer_->public_key_base64();
  const std::string prehashed = signer_->sign_raw(data_);
  const std::string legacy = signer_->sign_raw(data_, true);
  std::string flipped = data_;
  // Flipping the lowest bit of one byte must make both modes fail.
  flipped[100] ^= 0x01;

  // A key with the right id but other key bytes.
  std::string key_file = unbase64(key);
  std::string key_line = unbase64(line(key_file, 1));
  std::string other_key_line = unbase64(line(unbase64(other_->public_key_base64()), 1));
  // Keeps the first 10 decoded bytes from signer_ (the 2-byte tag and the 8-byte key id) and takes
  // the rest from other_. The id check then passes, so the failure must come from verification,
  // not from the different-key error.
  std::string forged_key = base64(replace_line(key_file, 1, base64(key_line.substr(0, 10) + other_key_line.substr(10))));

  // Swaps only the two-byte algorithm tag in the signature line and re-encodes both layers.
  auto with_tag = [](const std::string& sig_file, const char* tag) {
    std::string sig_line = unbase64(line(sig_file, 1));
    sig_line.replace(0, 2, tag);
    return base64(replace_line(sig_file, 1, base64(sig_line)));
  };

  // Each case breaks one thing: the data, the key, the trusted comment, the global signature, the
  // tag, or the shape or encoding of a line. It expects the exact error text.
  struct Case {
    const char* what;
    std::string key, signature, data;
    std::string error;
  } cases[] = {
      {"a flipped byte (digest mode)", key, base64(prehashed), flipped, "The signature verification failed"},
      {"a flipped byte (legacy mode)", key, base64(legacy), flipped, "The signature verification failed"},
      {"another key", other_->public_key_base64(), base64(prehashed), data_,
       "The signature was created with a different key than the one provided"},
      {"the same key id with other key bytes", forged_key, base64(prehashed), data_, "The signature verification failed"},
      {"a tampered trusted comment", key,
       base64(replace_line(prehashed, 2, line(prehashed, 2) + " version:9.9.9")), data_,
       "The signature verification failed"},
      {"another signature's global signature", key,
       base64(replace_line(prehashed, 3, line(legacy, 3))), data_, "The signature verification failed"},
      {"tag ed", key, with_tag(prehashed, "ed"), data_, "Unexpected signature algorithm"},
      {"tag eD", key, with_tag(prehashed, "eD"), data_, "Unexpected signature algorithm"},
      {"a trusted comment line without its prefix", key,
       base64(replace_line(prehashed, 2, "comment: x")), data_, "Invalid encoding in minisign data"},
      {"a signature line that is not Base64", key, base64(replace_line(prehashed, 1, "!!!!")), data_,
       "Invalid encoding in minisign data"},
      {"a short signature line", key, base64(replace_line(prehashed, 1, base64("EDshort"))), data_,
       "Invalid encoding in minisign data"},
      {"a global signature of the wrong size", key, base64(replace_line(prehashed, 3, base64("abc"))), data_,
       "Invalid encoding in minisign data"},
      {"only two lines", key, base64(line(prehashed, 0) + "\n" + line(prehashed, 1) + "\n"), data_,
       "Invalid encoding in minisign data"},
      {"a key that is not Base64", "not base64!", base64(prehashed), data_, "Invalid encoding in minisign data"},
      {"a key line of the wrong size", base64(replace_line(key_file, 1, base64("Edtooshort"))), base64(prehashed), data_,
       "Invalid encoding in minisign data"},
  };
  for (const auto& c : cases) {
    // value_or("verified") turns a success into a text that matches none of the expected errors,
    // so wrongly accepting a case fails the test.
    EXPECT_EQ(verify_minisign(c.key, c.signature, bytes_of(c.data)).value_or("verified"), c.error) << c.what;
  }
}

TEST_F(MinisignCheck, NamesASignatureThatIsNotBase64) {
  auto error = verify_minisign(signer_->public_key_base64(), "this is not base64", bytes_of(data_));
  ASSERT_TRUE(error);
  // A signature that is not Base64 is quoted in backticks in the error, and the error mentions the
  // .sig file.
  EXPECT_NE(error->find("`this is not base64`"), std::string::npos) << *error;
  EXPECT_NE(error->find(".sig file"), std::string::npos) << *error;
}

TEST_F(MinisignCheck, KeyTagAcceptsEitherCaseOfTheSecondLetterOnly) {
  std::string key_file = unbase64(signer_->public_key_base64());
  std::string key_line = unbase64(line(key_file, 1));
  // The first letter must be an upper-case E, while the second may be either D or d.
  for (auto [tag, ok] : {std::pair{"ED", true}, {"Ed", true}, {"ed", false}, {"XD", false}}) {
    std::string changed = key_line;
    changed.replace(0, 2, tag);
    auto parsed = parse_public_key(base64(replace_line(key_file, 1, base64(changed))));
    EXPECT_EQ(parsed.is_ok(), ok) << tag;
  }
}

}  // namespace
}  // namespace korvi::updater
