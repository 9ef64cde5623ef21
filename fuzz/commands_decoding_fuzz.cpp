// Argument decoding of the host's commands against arbitrary payloads: it never crashes, a
// failure is always the invalid-args text in well-formed UTF-8, and a success carries
// exactly the values the payload held.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "framework/json.h"
#include "framework/utf8_text.h"
#include "main/commands/command_arguments.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

template <typename T>
void check_outcome(const korvi::Outcome<T>& outcome) {
  if (outcome.is_ok()) return;
  const std::string& text = outcome.error();
  check(text.rfind("invalid args `", 0) == 0);
  check(korvi::is_valid_utf8(text));
  (void)korvi::Json(text).dump();  // an answer that can always be written
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  korvi::Json parsed = korvi::Json::parse(input, nullptr, false);
  // Text that is no JSON stands for a raw-bytes payload.
  korvi::InvokeBody body = parsed.is_discarded() ? korvi::InvokeBody(korvi::Bytes(data, data + size))
                                                 : korvi::InvokeBody(std::move(parsed));

  check_outcome(korvi::decode_connect_serial(body));
  check_outcome(korvi::decode_auto_detect_roaster(body));
  check_outcome(korvi::decode_save_local_backup(body));
  check_outcome(korvi::decode_backup_file("read_local_backup", body));

  auto transfer = korvi::decode_serial_transfer(body);
  check_outcome(transfer);
  if (transfer.is_ok()) {
    const korvi::Json& request = std::get<korvi::Json>(body).at("request");
    check(request.size() == transfer.value().request.size());
    for (std::size_t i = 0; i < request.size(); ++i) check(request[i].get<std::uint64_t>() == transfer.value().request[i]);
  }
  return 0;
}
