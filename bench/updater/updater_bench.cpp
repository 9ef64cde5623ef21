// korvi_bench_updater [runs]: prints two ratios measured in the same run.
//   verify  = our minisign check of a 20 MB installer / libsodium's raw BLAKE2b-512 + Ed25519
//             verification of the same bytes (goal: at most 1.10)
//   download = our download throughput from the loopback HTTPS server / the curl command's on
//             the same file (goal: at least 0.8)
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/plugins/updater/download.h"
#include "framework/plugins/updater/minisign.h"
#include "test_https_server.h"


namespace {

using Clock = std::chrono::steady_clock;
using korvi::Bytes;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Base64 in the original variant; the encoded length from libsodium counts the closing NUL that
// bin2base64 writes, which pop_back removes.
std::string b64(const std::uint8_t* data, std::size_t size) {
  std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

// A minisign key pair and a prehashed signature of data, in the files' Base64 form.
struct Signed {
  // pubkey and signature are whole minisign files, each Base64-encoded again; pk, sig and global
  // keep the raw key and signatures for the libsodium baseline.
  std::string pubkey, signature;
  std::uint8_t pk[crypto_sign_PUBLICKEYBYTES];
  std::uint8_t sig[64];
  std::uint8_t global[64];
  std::string comment = "timestamp:0\tfile:installer.exe\thashed";
};

// Signs the BLAKE2b-512 digest of data rather than the data itself, the prehashed form that the ED
// tag marks, then signs sig followed by the trusted comment as the global signature. The key id is
// random and goes into both files; the secret key stays on the stack.
Signed sign(const Bytes& data) {
  Signed s;
  std::uint8_t sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(s.pk, sk);
  std::uint8_t id[8];
  randombytes_buf(id, sizeof id);
  std::uint8_t digest[64];
  crypto_generichash(digest, 64, data.data(), data.size(), nullptr, 0);
  crypto_sign_detached(s.sig, nullptr, digest, 64, sk);
  std::vector<std::uint8_t> global_msg(s.sig, s.sig + 64);
  global_msg.insert(global_msg.end(), s.comment.begin(), s.comment.end());
  crypto_sign_detached(s.global, nullptr, global_msg.data(), global_msg.size(), sk);

  std::vector<std::uint8_t> key_line = {'E', 'd'};
  key_line.insert(key_line.end(), id, id + 8);
  key_line.insert(key_line.end(), s.pk, s.pk + 32);
  std::string key_file = "untrusted comment: bench key\n" + b64(key_line.data(), key_line.size()) + "\n";
  std::vector<std::uint8_t> sig_line = {'E', 'D'};
  sig_line.insert(sig_line.end(), id, id + 8);
  sig_line.insert(sig_line.end(), s.sig, s.sig + 64);
  std::string sig_file = "untrusted comment: bench signature\n" + b64(sig_line.data(), sig_line.size()) +
                         "\ntrusted comment: " + s.comment + "\n" + b64(s.global, 64) + "\n";
  s.pubkey = b64(reinterpret_cast<const std::uint8_t*>(key_file.data()), key_file.size());
  s.signature = b64(reinterpret_cast<const std::uint8_t*>(sig_file.data()), sig_file.size());
  return s;
}

// Times our check and the bare libsodium steps on the same 20 MB of random bytes, keeping the
// fastest run of each; the ratio is ours over raw, so 1.05 means ours takes 5% longer.
double bench_verify(int runs) {
  Bytes data(20 * 1000 * 1000);
  randombytes_buf(data.data(), data.size());
  Signed s = sign(data);
  double ours = 1e9, raw = 1e9;
  for (int i = 0; i < runs; ++i) {
    auto t = Clock::now();
    // A result that tests true is treated as a failed check and ends the run.
    if (korvi::updater::verify_minisign(s.pubkey, s.signature, data)) {
      std::fprintf(stderr, "the bench signature did not verify\n");
      std::exit(1);
    }
    ours = std::min(ours, seconds_since(t));

    // The baseline hashes the bytes, checks the signature over the digest, then the global
    // signature over sig and the comment, with the building of that message inside the timing.
    t = Clock::now();
    std::uint8_t digest[64];
    crypto_generichash(digest, 64, data.data(), data.size(), nullptr, 0);
    int bad = crypto_sign_verify_detached(s.sig, digest, 64, s.pk);
    std::vector<std::uint8_t> global_msg(s.sig, s.sig + 64);
    global_msg.insert(global_msg.end(), s.comment.begin(), s.comment.end());
    bad |= crypto_sign_verify_detached(s.global, global_msg.data(), global_msg.size(), s.pk);
    raw = std::min(raw, seconds_since(t));
    if (bad) std::exit(1);
  }
  std::printf("verify 20 MB: ours %.2f ms, raw libsodium %.2f ms, ratio %.3f (goal <= 1.10)\n", ours * 1e3, raw * 1e3,
              ours / raw);
  return ours / raw;
}

// Serves 64 MiB of random bytes from the loopback HTTPS server and keeps the fastest download of
// each side; the curl time includes starting the process.
double bench_download(int runs) {
  korvi::testing::TestHttpsServer server;
  Bytes data(64 * 1024 * 1024);
  randombytes_buf(data.data(), data.size());
  server.write_file("big.bin", std::string(data.begin(), data.end()));
  server.set_routes(korvi::Json{{"/big.bin", {{"status", 200}, {"file", "big.bin"}}}});
  std::string url = server.url("/big.bin");
  std::string ca = server.ca_file();

  // The environment seen by download_body: SSL_CERT_FILE names the server's CA file and every
  // other name reads as unset.
  auto env = [ca](const std::string& name) -> std::optional<std::string> {
    if (name == "SSL_CERT_FILE") return ca;
    return std::nullopt;
  };
  double ours = 1e9, curl = 1e9;
  for (int i = 0; i < runs; ++i) {
    korvi::updater::HttpGetRequest request;
    request.url = url;
    std::size_t messages = 0;
    auto t = Clock::now();
    auto body = korvi::updater::download_body(request, [&](const korvi::Json& m) { messages += m.size(); },
                                              korvi::updater::kDownloadMemoryLimit, env);
    ours = std::min(ours, seconds_since(t));
    // A failed or short body ends the run rather than giving a throughput.
    if (!body.is_ok() || body.value().size() != data.size()) {
      std::fprintf(stderr, "download failed: %s\n", body.is_ok() ? "short body" : body.error().c_str());
      std::exit(1);
    }
    std::string command = "curl -s --http1.1 --cacert '" + ca + "' -o /dev/null '" + url + "'";
    t = Clock::now();
    if (std::system(command.c_str()) != 0) std::exit(1);
    curl = std::min(curl, seconds_since(t));
  }
  // curl / ours is a ratio of times, equal to our throughput over curl's: 0.4 s for curl against
  // 0.5 s for ours gives 0.8, the goal's edge.
  double mib = data.size() / (1024.0 * 1024.0);
  std::printf("download 64 MiB: ours %.1f MiB/s, curl %.1f MiB/s, ratio %.3f (goal >= 0.8)\n", mib / ours,
              mib / curl, curl / ours);
  return curl / ours;
}

}  // namespace

int main(int argc, char** argv) {
  // A missing argument gives 5 runs; one that atoi reads as zero or less gives 1.
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  // libsodium must be initialised before randombytes_buf and the signing calls; a negative result
  // means it could not be.
  if (sodium_init() < 0) return 1;
  bench_verify(runs);
  bench_download(runs);
  return 0;
}
