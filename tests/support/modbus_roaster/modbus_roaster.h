#pragma once
// A simulated roaster for tests: a libmodbus RTU server on the master side of a pseudo-terminal
// it owns. The host opens the slave side by its device path. Stopped by destroying the object.
#include <termios.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvi::test {

struct RegisterMap {
  int slave_id = 2;
  std::uint16_t holding_start = 0;
  std::vector<std::uint16_t> holding;  // answered to function code 3
  std::uint16_t input_start = 1000;
  std::vector<std::uint16_t> input;    // answered to function code 4
};

class ModbusRoaster {
 public:
  // Returns once the server is ready to answer. Throws std::runtime_error when it cannot start.
  explicit ModbusRoaster(RegisterMap map);
  ~ModbusRoaster();
  ModbusRoaster(const ModbusRoaster&) = delete;
  ModbusRoaster& operator=(const ModbusRoaster&) = delete;

  // The device path the host opens.
  const std::string& path() const { return path_; }

  // How the roaster answers from now on. By default it is a Modbus server: register reads for
  // its slave id, exception replies for unmapped addresses, silence for other slave ids.
  void answer_as_modbus();
  void stay_silent();
  void answer_with(std::vector<std::uint8_t> reply);  // these bytes after every 8 request bytes
  void flood();                                      // an endless stream once a request arrives

  // While held, a received request gets its reply only after release_replies().
  void hold_replies();
  void release_replies();

  // Requests received so far (for the raw modes: complete 8-byte frames).
  std::size_t requests_seen();
  // Waits (bounded, about 10 s) until n requests were received; false when they were not.
  bool wait_for_requests(std::size_t n);

  // Writes bytes toward the host at once, as if the line carried them.
  void inject(const std::vector<std::uint8_t>& bytes);
  // Closes the pseudo-terminal: the host's port vanishes under it.
  void hang_up();
  // The termios of the host's side, as the pseudo-terminal keeps it (38400 baud until a host
  // sets its own).
  termios line_termios();
  // The rate the host's side keeps, read through termios2, which also holds rates without a
  // code of their own; 0 when it cannot be read.
  std::uint32_t line_rate();
  // Leaves the host's side as another program might: mark or space parity (CMSPAR), hardware
  // flow control, and parity and stop bits the other way round from what they are.
  void leave_line_settings_behind();

 private:
  enum class Mode { modbus, silent, scripted, flood };
  void run();
  void set_mode(Mode mode, std::vector<std::uint8_t> reply);
  void serve_modbus();
  void serve_raw(Mode mode);
  bool wait_gate();  // false when the roaster is stopping or hanging up
  void make_context();
  void free_context();
  void wake();

  RegisterMap map_;
  std::string path_;
  int master_ = -1;
  int slave_ = -1;  // kept open so the master never sees a hang-up between host opens
  int wake_pipe_[2] = {-1, -1};
  void* ctx_ = nullptr;      // modbus_t*
  void* mapping_ = nullptr;  // modbus_mapping_t*

  std::mutex mutex_;
  std::condition_variable cv_;
  Mode mode_ = Mode::modbus;
  std::vector<std::uint8_t> scripted_;
  bool held_ = false;
  bool stopping_ = false;
  bool hang_up_requested_ = false;
  bool hung_up_ = false;
  bool flooding_ = false;
  std::size_t requests_ = 0;
  std::size_t raw_bytes_ = 0;
  std::size_t loop_turns_ = 0;
  std::thread thread_;
};

}  // namespace korvi::test
