/*
 * Answers the page's calls to the host's own commands. dispatch_command finds the name in
 * kCommands. A synchronous entry then decodes its arguments, runs the matching CommandBodies
 * function and answers on the calling thread. The two asynchronous entries do the same inside a
 * spawned task that owns the request. A failed decode or a failed Outcome becomes an error
 * response. A success value becomes JSON through the to_json overloads, chosen by the body's
 * return type. The connection commands all work on the one ConnectionState that the App manages.
 */
#include "main/commands/invoke_handler.h"

#include <utility>

#include "framework/runtime.h"
#include "framework/utf8_text.h"
#include "main/commands/command_arguments.h"

namespace korvi {
namespace {

// Answers go out as JSON, which holds only well-formed UTF-8: a text from the system (a
// file or port name) that is not is answered with U+FFFD in its place rather than failing.
Json to_json(const std::string& text) { return lossy_utf8(text); }
// A command with a Unit result answers JSON null.
Json to_json(Unit) { return nullptr; }
Json to_json(bool flag) { return flag; }
// An absent text answers null; a present one goes through the same lossy conversion as any other
// text.
Json to_json(const std::optional<std::string>& text) { return text ? to_json(*text) : Json(nullptr); }
// Bytes go out as an array of numbers rather than a string, e.g. {0x01, 0xFF} gives [1, 255].
Json to_json(const std::vector<std::uint8_t>& bytes) {
  Json array = Json::array();
  for (std::uint8_t b : bytes) array.push_back(b);
  return array;
}
// Each name is converted on its own, so one malformed name is repaired in place and does not fail
// the whole list.
Json to_json(const std::vector<std::string>& texts) {
  Json array = Json::array();
  for (const std::string& t : texts) array.push_back(to_json(t));
  return array;
}

// The overload of to_json is picked at compile time from T, so every body's result type needs a
// matching overload above. The error text is made lossy too, since it may carry system text.
template <typename T>
InvokeResponse answer(const Outcome<T>& outcome) {
  if (!outcome.is_ok()) return InvokeResponse::error(lossy_utf8(outcome.error()));
  return InvokeResponse::success(to_json(outcome.value()));
}

// Runs body on the decoded arguments; a decoding failure is the answer itself.
template <typename Arguments, typename Body>
InvokeResponse decoded(Outcome<Arguments> arguments, Body&& body) {
  // The decoder's error text is sent as it comes, and the body is never run.
  if (!arguments.is_ok()) return InvokeResponse::error(arguments.error());
  return answer(body(arguments.value()));
}

// Dereferences without a check: main_entry registers a ConnectionState with the builder before any
// command can arrive.
ConnectionState& connection_state(App& app) { return *app.managed_state<ConnectionState>(); }

using Run = InvokeResponse (*)(App&, const InvokeBody&, const CommandBodies&);

// The name is compared exactly. The asynchronous flag chooses between a spawned task and the
// calling thread. Each run is a captureless lambda, which is what lets it convert to the Run
// pointer.
struct Command {
  std::string_view name;
  bool asynchronous;
  Run run;
};

// The host-side argument state is looked up after the page arguments, as the last one.
const Command kCommands[] = {
    {"connect_serial", true,
     [](App& app, const InvokeBody& body, const CommandBodies& b) {
       // The decoded fields are passed in the order the body's parameters expect, with the
       // connection state first.
       return decoded(decode_connect_serial(body), [&](const ConnectSerialArguments& a) {
         return b.connect_serial(connection_state(app), a.port, a.baud_rate, a.parity, a.stop_bits, a.data_bits);
       });
     }},
    {"disconnect_serial", true,
     [](App& app, const InvokeBody&, const CommandBodies& b) {
       return answer(b.disconnect_serial(connection_state(app)));
     }},
    {"serial_transfer", false,
     [](App& app, const InvokeBody& body, const CommandBodies& b) {
       return decoded(decode_serial_transfer(body), [&](const SerialTransferArguments& a) {
         return b.serial_transfer(connection_state(app), a.request, a.expected_len, a.timeout_ms);
       });
     }},
    {"is_connected", false,
     [](App& app, const InvokeBody&, const CommandBodies& b) {
       // is_connected and get_connection_type return plain values rather than an Outcome, so they
       // always answer success.
       return InvokeResponse::success(to_json(b.is_connected(connection_state(app))));
     }},
    {"get_connection_type", false,
     [](App& app, const InvokeBody&, const CommandBodies& b) {
       return InvokeResponse::success(to_json(b.get_connection_type(connection_state(app))));
     }},
    {"list_serial_ports", false,
     [](App&, const InvokeBody&, const CommandBodies& b) { return answer(b.list_serial_ports()); }},
    {"auto_detect_roaster", false,
     [](App&, const InvokeBody& body, const CommandBodies& b) {
       return decoded(decode_auto_detect_roaster(body), [&](const AutoDetectArguments& a) {
         return b.auto_detect_roaster(a.baud_rate, a.parity, a.stop_bits, a.slave_id, a.function_code, a.address);
       });
     }},
    {"save_local_backup", false,
     [](App&, const InvokeBody& body, const CommandBodies& b) {
       return decoded(decode_save_local_backup(body),
                      [&](const SaveBackupArguments& a) { return b.save_local_backup(a.log_id, a.log_data); });
     }},
    {"read_local_backup", false,
     [](App&, const InvokeBody& body, const CommandBodies& b) {
       // One decoder serves read and delete, and it is told which command it is decoding for.
       return decoded(decode_backup_file("read_local_backup", body),
                      [&](const BackupFileArguments& a) { return b.read_local_backup(a.filepath); });
     }},
    {"delete_local_backup", false,
     [](App&, const InvokeBody& body, const CommandBodies& b) {
       return decoded(decode_backup_file("delete_local_backup", body),
                      [&](const BackupFileArguments& a) { return b.delete_local_backup(a.filepath); });
     }},
    {"list_local_backups", false,
     [](App&, const InvokeBody&, const CommandBodies& b) { return answer(b.list_local_backups()); }},
    {"get_backup_directory", false,
     [](App&, const InvokeBody&, const CommandBodies& b) { return answer(b.get_backup_directory()); }},
};

// A linear search over the table that returns the first entry whose name matches exactly, or null.
const Command* find_command(std::string_view name) {
  for (const Command& c : kCommands) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

}  // namespace

bool dispatch_command(App& app, InvokeRequest& request, std::shared_ptr<const CommandBodies> bodies) {
  const Command* command = find_command(request.cmd);
  // An unknown name returns false, leaving the request untouched and unanswered.
  if (command == nullptr) return false;
  if (!command->asynchronous) {
    respond_to_page(request, command->run(app, request.body, *bodies));
    return true;
  }
  // The task owns the request from here on: payload, answer channel and web view alike.
  auto owned = std::make_shared<InvokeRequest>(std::move(request));
  // The App is captured by reference and must outlive the task. The bodies pointer and the run
  // function are moved or copied into the task, so they stay available after this function
  // returns.
  spawn_task([&app, owned, bodies = std::move(bodies), run = command->run] {
    respond_to_page(*owned, run(app, owned->body, *bodies));
  });
  return true;
}

bool invoke_handler(App& app, InvokeRequest& request) { return dispatch_command(app, request, host_command_bodies()); }

}  // namespace korvi
