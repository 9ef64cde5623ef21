/*
 * Checks how the dispatcher decodes page arguments, using a table of cases. Each case gives a
 * command, a payload, the exact answer text and the call the body should receive. RecordingBodies
 * builds a CommandBodies table whose lambdas log their decoded arguments and return fixed values.
 * The Dispatcher fixture sends each request through dispatch_command and waits for its answer in a
 * RecordedAnswers. A body must run only when decoding succeeds, and a name that matches no command
 * must be handed back unanswered. The last two tests check which commands answer on the calling
 * thread, and that ill-formed bytes in a body's result still give well-formed JSON.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "command_test_app.h"
#include "main/commands/invoke_handler.h"

namespace korvi {
namespace {

using testing::RecordedAnswers;

// Bodies that write down how they were called and answer canned values, so a case can show
// both the answer and whether (and with what) the body ran.
struct RecordingBodies {
  // Guards calls, because asynchronous bodies note their calls from worker threads while the test
  // thread reads the list.
  std::mutex mutex;
  std::vector<std::string> calls;

  void note(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }

  std::shared_ptr<const CommandBodies> make() {
    auto b = std::make_shared<CommandBodies>();
    // The call text joins the decoded arguments with commas in parameter order, so a case's call
    // field checks each value and its place. For example, kConnect yields
    // connect_serial(/dev/ttyUSB0,9600,N,1,8).
    b->connect_serial = [this](ConnectionState&, const std::string& port, std::uint32_t baud, const std::string& parity,
                               std::uint8_t stop, std::uint8_t data) {
      note("connect_serial(" + port + "," + std::to_string(baud) + "," + parity + "," + std::to_string(stop) + "," +
           std::to_string(data) + ")");
      return Outcome<std::string>::ok("connected " + port);
    };
    b->disconnect_serial = [this](ConnectionState&) {
      note("disconnect_serial()");
      return Outcome<Unit>::ok({});
    };
    b->serial_transfer = [this](ConnectionState&, const std::vector<std::uint8_t>& request, std::size_t expected,
                                std::uint64_t timeout) {
      note("serial_transfer(" + std::to_string(request.size()) + " bytes," + std::to_string(expected) + "," +
           std::to_string(timeout) + ")");
      return Outcome<std::vector<std::uint8_t>>::ok(request);  // echoes the request
    };
    b->is_connected = [this](ConnectionState& s) {
      note("is_connected()");
      // The flag comes from the host's ConnectionState, which SetUp marks connected. So every
      // is_connected row answers ok true, whatever the payload says.
      return s.connected;
    };
    b->get_connection_type = [this](ConnectionState& s) {
      note("get_connection_type()");
      return s.connection_type;
    };
    b->list_serial_ports = [this] {
      note("list_serial_ports()");
      return Outcome<std::vector<std::string>>::ok({"/dev/ttyUSB0", "/dev/ttyS0"});
    };
    // This body takes no ConnectionState: all six of its arguments come from the page payload.
    b->auto_detect_roaster = [this](std::uint32_t baud, const std::string& parity, std::uint8_t stop,
                                    std::uint8_t slave, std::uint8_t function, std::uint16_t address) {
      note("auto_detect_roaster(" + std::to_string(baud) + "," + parity + "," + std::to_string(stop) + "," +
           std::to_string(slave) + "," + std::to_string(function) + "," + std::to_string(address) + ")");
      return Outcome<std::string>::ok("/dev/ttyUSB0");
    };
    b->save_local_backup = [this](const std::string& id, const std::string& data) {
      note("save_local_backup(" + id + "," + data + ")");
      // The returned path is built from the id, so the expected answer shows that logId reached
      // the body unchanged.
      return Outcome<std::string>::ok("/backups/" + id + "_20250303_140509.json");
    };
    b->read_local_backup = [this](const std::string& path) {
      note("read_local_backup(" + path + ")");
      // A body's error text reaches the page unchanged.
      if (path == "missing")
        return Outcome<std::string>::fail("백업 파일 열기 실패: No such file or directory (os error 2)");
      return Outcome<std::string>::ok("{\"id\":1}");
    };
    b->delete_local_backup = [this](const std::string& path) {
      note("delete_local_backup(" + path + ")");
      return Outcome<Unit>::ok({});
    };
    b->list_local_backups = [this] {
      note("list_local_backups()");
      // The answer keeps the body's order, b before a, which shows that the result list is passed
      // through as given.
      return Outcome<std::vector<std::string>>::ok({"/backups/b.json", "/backups/a.json"});
    };
    b->get_backup_directory = [this] {
      note("get_backup_directory()");
      return Outcome<std::string>::ok("/backups");
    };
    return b;
  }
};

class Dispatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    // The host's state says connected; a page's member "state" claiming otherwise is ignored.
    auto state = std::make_shared<ConnectionState>();
    state->connected = true;
    state->connection_type = "serial";
    app_ = testing::make_command_test_app(state);
    // The lambdas capture a pointer to recording_, so recording_ must outlive bodies_. Both are
    // fixture members that are rebuilt for each test.
    bodies_ = recording_.make();
  }

  // Sends one request; answers "unhandled" when the dispatcher gave it back, else the answer.
  std::string send(const std::string& cmd, InvokeBody body) {
    auto record = std::make_shared<RecordedAnswers>();
    InvokeRequest request = testing::make_request(cmd, std::move(body), record);
    // false means the dispatcher gave the request back. Such a request must also carry no answer,
    // and the second text flags it if one was sent anyway.
    if (!dispatch_command(*app_, request, bodies_)) {
      std::lock_guard lock(record->mutex);
      return record->answers.empty() ? "unhandled" : "unhandled but answered";
    }
    // An accepted request must be answered within wait_first's bound. A timeout becomes "no
    // answer", which matches no case and fails it.
    return record->wait_first().value_or("no answer");
  }

  std::unique_ptr<App> app_;
  RecordingBodies recording_;
  std::shared_ptr<const CommandBodies> bodies_;
};

// A payload as the road hands it over: JSON text parsed the usual way, or raw bytes.
InvokeBody payload(const std::string& text) {
  // "<bytes>" selects a three-byte Bytes body. Commands without page arguments accept it, but any
  // command that decodes arguments fails on its first key with the bytes-payload error.
  if (text == "<bytes>") return Bytes{1, 2, 3};
  return Json::parse(text);
}

struct Case {
  const char* command;
  const char* payload;
  const char* answer;
  const char* call;  // what the body was called with; empty when it must not run
};

// The full valid connect_serial payload. The connectSerial row reuses it to show that a good
// payload does not rescue a misspelled name.
constexpr const char* kConnect = R"({"port":"/dev/ttyUSB0","baudRate":9600,"parity":"N","stopBits":1,"dataBits":8})";
// Builds the common error prefix by string-literal concatenation. For example, ARGS("port",
// "connect_serial") gives error invalid args `port` for command `connect_serial`: and the reason
// follows directly after it.
#define ARGS(key, command) "error invalid args `" key "` for command `" command "`: "

// Each command's keys are checked in parameter order, and only the first failure is reported: a
// row with a bad baudRate and a bad parity reports baudRate alone. Keys match exactly and
// case-sensitively, and extra keys or a page-sent state are ignored. Numbers must be integers in
// range: 9600.0 and 96e2 are refused as floating point, and 4294967296 is one past u32. Literals
// beyond the 64-bit ranges arrive as doubles. 18446744073709551615 still fits both a usize and a
// u64 time-out.
const Case kCases[] = {
    // Commands without page arguments take any payload, and state comes from the host.
    {"is_connected", "[]", "ok true", "is_connected()"},
    {"is_connected", "null", "ok true", "is_connected()"},
    {"is_connected", "<bytes>", "ok true", "is_connected()"},
    {"is_connected", R"({"state":{"connected":false}})", "ok true", "is_connected()"},
    {"get_connection_type", "\"text\"", "ok \"serial\"", "get_connection_type()"},
    {"disconnect_serial", "<bytes>", "ok null", "disconnect_serial()"},
    {"list_serial_ports", "{}", R"(ok ["/dev/ttyUSB0","/dev/ttyS0"])", "list_serial_ports()"},
    {"list_local_backups", "[1,2]", R"(ok ["/backups/b.json","/backups/a.json"])", "list_local_backups()"},
    {"get_backup_directory", "{}", "ok \"/backups\"", "get_backup_directory()"},

    // connect_serial: each argument by its camelCase key, in order, first failure only.
    {"connect_serial", kConnect, "ok \"connected /dev/ttyUSB0\"", "connect_serial(/dev/ttyUSB0,9600,N,1,8)"},
    {"connect_serial", R"({"port":"p","baudRate":19200,"parity":"E","stopBits":2,"dataBits":7,"extra":[1],"state":1})",
     "ok \"connected p\"", "connect_serial(p,19200,E,2,7)"},
    {"connect_serial", R"({"port":"p","baud_rate":9600,"parity":"N","stopBits":1,"dataBits":8})",
     ARGS("baudRate", "connect_serial") "command connect_serial missing required key baudRate", ""},
    {"connect_serial", R"({"port":"p","baudRate":"9600","parity":"N","stopBits":1,"dataBits":8})",
     ARGS("baudRate", "connect_serial") "invalid type: string \"9600\", expected u32", ""},
    {"connect_serial", R"({"port":"p","baudRate":9600.0,"parity":"N","stopBits":1,"dataBits":8})",
     ARGS("baudRate", "connect_serial") "invalid type: floating point `9600.0`, expected u32", ""},
    {"connect_serial", R"({"port":"p","baudRate":96e2,"parity":"N","stopBits":1,"dataBits":8})",
     ARGS("baudRate", "connect_serial") "invalid type: floating point `9600.0`, expected u32", ""},
    {"connect_serial", R"({"port":"p","baudRate":-1,"parity":"N","stopBits":1,"dataBits":8})",
     ARGS("baudRate", "connect_serial") "invalid value: integer `-1`, expected u32", ""},
    {"connect_serial", R"({"port":"p","baudRate":4294967296,"parity":"N","stopBits":1,"dataBits":8})",
     ARGS("baudRate", "connect_serial") "invalid value: integer `4294967296`, expected u32", ""},
    {"connect_serial", R"({"port":"p","baudRate":18446744073709551616,"parity":"N","stopBits":1,"dataBits":8})",
     ARGS("baudRate", "connect_serial") "invalid type: floating point `18446744073709552000.0`, expected u32", ""},
    {"connect_serial", R"({"port":"p","baudRate":-9223372036854775809,"parity":"N","stopBits":1,"dataBits":8})",
     ARGS("baudRate", "connect_serial") "invalid type: floating point `-9223372036854776000.0`, expected u32", ""},
    {"connect_serial", R"({"port":"p","baudRate":true,"parity":"N","stopBits":1,"dataBits":8})",
     ARGS("baudRate", "connect_serial") "invalid type: boolean `true`, expected u32", ""},
    {"connect_serial", R"({"port":"p","baudRate":null,"parity":"N","stopBits":1,"dataBits":8})",
     ARGS("baudRate", "connect_serial") "invalid type: null, expected u32", ""},
    {"connect_serial", R"({"port":"p","baudRate":[9600],"parity":"N","stopBits":1,"dataBits":8})",
     ARGS("baudRate", "connect_serial") "invalid type: sequence, expected u32", ""},
    {"connect_serial", R"({"port":"p","baudRate":{"v":1},"parity":"N","stopBits":1,"dataBits":8})",
     ARGS("baudRate", "connect_serial") "invalid type: map, expected u32", ""},
    {"connect_serial", R"({"port":"p","baudRate":"x","parity":5,"stopBits":1,"dataBits":8})",
     ARGS("baudRate", "connect_serial") "invalid type: string \"x\", expected u32", ""},
    {"connect_serial", R"({"port":5,"baudRate":9600,"parity":"N","stopBits":1,"dataBits":8})",
     ARGS("port", "connect_serial") "invalid type: integer `5`, expected a string", ""},
    {"connect_serial", R"({"port":"p","baudRate":9600,"parity":"N","stopBits":256,"dataBits":8})",
     ARGS("stopBits", "connect_serial") "invalid value: integer `256`, expected u8", ""},
    {"connect_serial", R"({"port":"p","baudRate":9600,"parity":"N","stopBits":1})",
     ARGS("dataBits", "connect_serial") "command connect_serial missing required key dataBits", ""},
    {"connect_serial", R"({"Port":"p","baudRate":9600,"parity":"N","stopBits":1,"dataBits":8})",
     ARGS("port", "connect_serial") "command connect_serial missing required key port", ""},
    {"connect_serial", "[\"p\",9600]",
     ARGS("port", "connect_serial") "command connect_serial missing required key port", ""},
    {"connect_serial", "null", ARGS("port", "connect_serial") "command connect_serial missing required key port", ""},
    {"connect_serial", "<bytes>",
     ARGS("port", "connect_serial") "command connect_serial expected a value for key port but the IPC call "
                                    "used a bytes payload",
     ""},

    // serial_transfer: the byte list, then the size and the time-out.
    {"serial_transfer", R"({"request":[1,3,2,0,100],"expectedLen":7,"timeoutMs":100})", "ok [1,3,2,0,100]",
     "serial_transfer(5 bytes,7,100)"},
    {"serial_transfer", R"({"request":[],"expectedLen":7,"timeoutMs":100})", "ok []", "serial_transfer(0 bytes,7,100)"},
    {"serial_transfer", R"({"request":[1,2,300],"expectedLen":7,"timeoutMs":100})",
     ARGS("request", "serial_transfer") "invalid value: integer `300`, expected u8", ""},
    {"serial_transfer", R"({"request":[1,2.5],"expectedLen":7,"timeoutMs":100})",
     ARGS("request", "serial_transfer") "invalid type: floating point `2.5`, expected u8", ""},
    {"serial_transfer", R"({"request":[-1,300],"expectedLen":7,"timeoutMs":100})",
     ARGS("request", "serial_transfer") "invalid value: integer `-1`, expected u8", ""},
    {"serial_transfer", R"({"request":"01 03","expectedLen":7,"timeoutMs":100})",
     ARGS("request", "serial_transfer") "invalid type: string \"01 03\", expected a sequence", ""},
    {"serial_transfer", R"({"request":{},"expectedLen":7,"timeoutMs":100})",
     ARGS("request", "serial_transfer") "invalid type: map, expected a sequence", ""},
    {"serial_transfer", R"({"request":[1],"expectedLen":"7","timeoutMs":100})",
     ARGS("expectedLen", "serial_transfer") "invalid type: string \"7\", expected usize", ""},
    {"serial_transfer", R"({"request":[1],"expectedLen":7})",
     ARGS("timeoutMs", "serial_transfer") "command serial_transfer missing required key timeoutMs", ""},
    {"serial_transfer", R"({"request":[1],"expectedLen":18446744073709551615,"timeoutMs":18446744073709551615})",
     "ok [1]", "serial_transfer(1 bytes,18446744073709551615,18446744073709551615)"},

    // auto_detect_roaster: six arguments; a zero slave id is a value like any other.
    {"auto_detect_roaster", R"({"baudRate":9600,"parity":"N","stopBits":1,"slaveId":0,"functionCode":3,"address":0})",
     "ok \"/dev/ttyUSB0\"", "auto_detect_roaster(9600,N,1,0,3,0)"},
    {"auto_detect_roaster",
     R"({"baudRate":9600,"parity":"N","stopBits":1,"slaveId":1,"functionCode":3,"address":65535})",
     "ok \"/dev/ttyUSB0\"", "auto_detect_roaster(9600,N,1,1,3,65535)"},
    {"auto_detect_roaster",
     R"({"baudRate":9600,"parity":"N","stopBits":1,"slaveId":1,"functionCode":3,"address":65536})",
     ARGS("address", "auto_detect_roaster") "invalid value: integer `65536`, expected u16", ""},
    {"auto_detect_roaster", R"({"baudRate":9600,"parity":"N","stopBits":1,"slaveId":1,"function_code":3,"address":1})",
     ARGS("functionCode", "auto_detect_roaster") "command auto_detect_roaster missing required key functionCode", ""},

    // The backup commands.
    {"save_local_backup", R"({"logId":"abc","logData":"{}"})", "ok \"/backups/abc_20250303_140509.json\"",
     "save_local_backup(abc,{})"},
    {"save_local_backup", R"({"logId":"abc","logData":{"a":1}})",
     ARGS("logData", "save_local_backup") "invalid type: map, expected a string", ""},
    {"save_local_backup", "<bytes>",
     ARGS("logId", "save_local_backup") "command save_local_backup expected a value for key logId but the IPC call "
                                        "used a bytes payload",
     ""},
    {"read_local_backup", R"({"filepath":"/backups/a.json"})", "ok \"{\\\"id\\\":1}\"",
     "read_local_backup(/backups/a.json)"},
    {"read_local_backup", R"({"filepath":"missing"})",
     "error 백업 파일 열기 실패: No such file or directory (os error 2)", "read_local_backup(missing)"},
    {"read_local_backup", R"({"filePath":"/backups/a.json"})",
     ARGS("filepath", "read_local_backup") "command read_local_backup missing required key filepath", ""},
    {"delete_local_backup", R"({"filepath":"/backups/a.json"})", "ok null", "delete_local_backup(/backups/a.json)"},
    {"delete_local_backup", R"({"filepath":null})",
     ARGS("filepath", "delete_local_backup") "invalid type: null, expected a string", ""},

    // Names match exactly or not at all; the road then answers "Command ... not found".
    {"Is_connected", "{}", "unhandled", ""},
    {"is_connected ", "{}", "unhandled", ""},
    {"is_connectedx", "{}", "unhandled", ""},
    {"isConnected", "{}", "unhandled", ""},
    {"connectSerial", kConnect, "unhandled", ""},
    {"", "{}", "unhandled", ""},
    {"plugin:fs|write_file", "{}", "unhandled", ""},
};

// The rows run one after another on the same fixture, so each row checks both its own answer and
// the body calls it caused.
TEST_F(Dispatcher, AnswersEachCaseAndRunsTheBodyOnlyOnSuccessfulDecoding) {
  for (const Case& c : kCases) {
    // The trace names the failing row, since one test covers every case.
    SCOPED_TRACE(std::string(c.command) + " " + c.payload);
    // Cleared for each case, so the comparison below sees only this row's calls.
    recording_.calls.clear();
    // Awaits this row's answer before its calls are compared, so its body has run by the time of
    // the comparison.
    EXPECT_EQ(send(c.command, payload(c.payload)), c.answer);
    std::vector<std::string> expected;
    // An empty call field means the body must not run, so expected stays empty.
    if (*c.call != '\0') expected.push_back(c.call);
    std::lock_guard lock(recording_.mutex);
    EXPECT_EQ(recording_.calls, expected);
  }
}

TEST_F(Dispatcher, SynchronousCommandsAnswerOnTheCallingThreadBeforeReturning) {
  // serial_transfer is here with an empty object, so its answer is the decoding error for the
  // missing request key. That error comes back on the calling thread too, like the successful
  // is_connected and list_local_backups answers.
  for (const char* cmd : {"is_connected", "list_local_backups", "serial_transfer"}) {
    SCOPED_TRACE(cmd);
    auto record = std::make_shared<RecordedAnswers>();
    // An empty object decodes for the commands without arguments and fails serial_transfer on its
    // first key.
    InvokeRequest request = testing::make_request(cmd, Json::object(), record);
    ASSERT_TRUE(dispatch_command(*app_, request, bodies_));
    std::lock_guard lock(record->mutex);
    // ASSERT rather than EXPECT, because front() below needs an answer to be there.
    ASSERT_EQ(record->answers.size(), 1u);
    // The answer was sent by the thread that called dispatch_command.
    EXPECT_EQ(record->threads.front(), std::this_thread::get_id());
  }
}

TEST_F(Dispatcher, AnswersAreWellFormedJsonEvenForIllFormedSystemTexts) {
  // A file or port name is bytes; an ill-formed one must not make the answer unwritable.
  auto bodies = std::make_shared<CommandBodies>(*bodies_);
  // \xff cannot occur in well-formed UTF-8. The literal is split because a hex escape would
  // otherwise also consume the following hex digit a.
  bodies->list_local_backups = [] {
    return Outcome<std::vector<std::string>>::ok(
        {"/b/\xff"
         "a.json"});
  };
  // \xc3 opens a two-byte UTF-8 sequence, but the text ends right after it, so it is ill-formed
  // too.
  bodies->get_backup_directory = [] { return Outcome<std::string>::fail("failed: \xc3"); };
  // In both expected answers the bad byte becomes the UTF-8 replacement character (EF BF BD). The
  // rest of the text is kept as it was.
  for (auto [cmd, expected] : {std::pair{"list_local_backups",
                                         "ok [\"/b/\xEF\xBF\xBD"
                                         "a.json\"]"},
                               std::pair{"get_backup_directory", "error failed: \xEF\xBF\xBD"}}) {
    auto record = std::make_shared<RecordedAnswers>();
    InvokeRequest request = testing::make_request(cmd, Json(), record);
    // Both commands are accepted; only the text of their answers is checked.
    ASSERT_TRUE(dispatch_command(*app_, request, bodies));
    EXPECT_EQ(record->wait_first(), expected);
  }
}

}  // namespace
}  // namespace korvi
