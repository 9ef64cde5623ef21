/*
 * Runs a fake Modbus RTU device on a pseudo-terminal. A background thread in run() polls the
 * master side and a wake pipe, and by the current mode either hands requests to libmodbus or
 * counts raw bytes in 8-byte frames, answering with scripted bytes or a flood. Test-thread calls
 * change shared state under mutex_, then write the wake pipe so the blocked poll returns and the
 * loop rereads it. cv_ carries loop turns, request counts and the hang-up back to waiting callers.
 * The context and mapping outlive the thread and are freed only after it joins.
 */
#include "modbus_roaster.h"

#include <fcntl.h>
#include <modbus/modbus.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <stdexcept>

#include "serial/line_termios.h"

namespace korvi::test {

namespace {

modbus_t* as_ctx(void* p) { return static_cast<modbus_t*>(p); }

// Writes until every byte is out. On EAGAIN it waits up to 5 s for room, EINTR retries, and a
// timeout, a zero write or any other error returns with the rest unsent.
void write_fully(int fd, const std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, 5000) <= 0) return;
    } else if (!(n < 0 && errno == EINTR)) {
      return;
    }
  }
}

}  // namespace

ModbusRoaster::ModbusRoaster(RegisterMap map) : map_(std::move(map)) {
  char name[128] = {};
  // name receives the slave side's path, which path() hands to the host.
  if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  }
  path_ = name;
  // Raw from the start, so nothing the roaster sends before the host opens is echoed or edited;
  // at 38400 baud, a speed no test connects with, so a host's open shows in line_termios().
  termios tio{};
  tcgetattr(slave_, &tio);
  cfmakeraw(&tio);
  cfsetispeed(&tio, B38400);
  cfsetospeed(&tio, B38400);
  tcsetattr(slave_, TCSANOW, &tio);
  // The master is non-blocking, so serve_raw's read and the flood's write never stall the loop;
  // write_fully waits out EAGAIN itself.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  // Non-blocking ends let wake() never block on a full pipe and let run() drain it until empty.
  if (pipe2(wake_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe2 failed");

  // No coils or discrete inputs; the register tables start at the given addresses, so input_start
  // 1000 with four values covers 1000 to 1003.
  auto* mapping = modbus_mapping_new_start_address(0, 0, 0, 0, map_.holding_start,
                                                   static_cast<unsigned>(map_.holding.size()), map_.input_start,
                                                   static_cast<unsigned>(map_.input.size()));
  if (mapping == nullptr) throw std::runtime_error("modbus_mapping_new_start_address failed");
  // The tables are indexed from 0 relative to their start address.
  for (std::size_t i = 0; i < map_.holding.size(); ++i) mapping->tab_registers[i] = map_.holding[i];
  for (std::size_t i = 0; i < map_.input.size(); ++i) mapping->tab_input_registers[i] = map_.input[i];
  mapping_ = mapping;
  make_context();
  modbus_flush(as_ctx(ctx_));

  std::promise<void> ready;
  auto ready_future = ready.get_future();
  // ready is set from inside the new thread, so the constructor returns only once the thread runs;
  // the thread never touches ready afterwards.
  thread_ = std::thread([this, &ready] {
    ready.set_value();
    run();
  });
  ready_future.wait();
}

ModbusRoaster::~ModbusRoaster() {
  {
    std::lock_guard lock(mutex_);
    // stopping_ is set under the lock, so both run() and wait_gate see it after the notify and the
    // wake.
    stopping_ = true;
  }
  cv_.notify_all();
  wake();
  thread_.join();
  free_context();
  modbus_mapping_free(static_cast<modbus_mapping_t*>(mapping_));
  // After a hang-up run() has already closed both pty ends.
  if (!hung_up_) {
    close(master_);
    close(slave_);
  }
  close(wake_pipe_[0]);
  close(wake_pipe_[1]);
}

void ModbusRoaster::make_context() {
  modbus_t* ctx = modbus_new_rtu("/dev/null", 9600, 'N', 8, 1);
  if (ctx == nullptr) throw std::runtime_error("modbus_new_rtu failed");
  modbus_set_slave(ctx, map_.slave_id);
  // The context talks over our master side; it never opens a device itself.
  modbus_set_socket(ctx, master_);
  ctx_ = ctx;
}

void ModbusRoaster::free_context() {
  if (ctx_ != nullptr) modbus_free(as_ctx(ctx_));
  ctx_ = nullptr;
}

void ModbusRoaster::wake() {
  // If the pipe is full the write fails, but a wake is already pending, so nothing is lost.
  const char c = 1;
  (void)!write(wake_pipe_[1], &c, 1);
}

void ModbusRoaster::set_mode(Mode mode, std::vector<std::uint8_t> reply) {
  std::unique_lock lock(mutex_);
  mode_ = mode;
  scripted_ = std::move(reply);
  // Clearing flooding_ stops an ongoing flood, and clearing raw_bytes_ drops a partial frame left
  // from the old mode.
  flooding_ = false;
  raw_bytes_ = 0;
  // Returns once the server loop has seen the change, so no byte of the old mode follows it.
  const std::size_t seen = loop_turns_;
  wake();
  // Waits for a loop pass after the wake, which reread the mode under the lock; a hang-up also
  // ends the wait.
  cv_.wait(lock, [&] { return loop_turns_ > seen || hung_up_; });
}

void ModbusRoaster::answer_as_modbus() { set_mode(Mode::modbus, {}); }
void ModbusRoaster::stay_silent() { set_mode(Mode::silent, {}); }
void ModbusRoaster::answer_with(std::vector<std::uint8_t> reply) { set_mode(Mode::scripted, std::move(reply)); }
void ModbusRoaster::flood() { set_mode(Mode::flood, {}); }

void ModbusRoaster::hold_replies() {
  std::lock_guard lock(mutex_);
  // held_ is read only in wait_gate once a request has arrived, so no wake is needed.
  held_ = true;
}
void ModbusRoaster::release_replies() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  cv_.notify_all();
}

std::size_t ModbusRoaster::requests_seen() {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool ModbusRoaster::wait_for_requests(std::size_t n) {
  std::unique_lock lock(mutex_);
  // Waits at most 10 s and returns whether the count reached n by then.
  return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return requests_ >= n; });
}

void ModbusRoaster::inject(const std::vector<std::uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  // Under the lock, so the loop cannot close master_ while this writes.
  if (!hung_up_) write_fully(master_, bytes.data(), bytes.size());
}

void ModbusRoaster::hang_up() {
  std::unique_lock lock(mutex_);
  hang_up_requested_ = true;
  cv_.notify_all();
  wake();
  // The loop thread closes the pty itself, between polls, so master_ is never closed under its
  // poll; this waits until it has.
  cv_.wait(lock, [&] { return hung_up_; });
}

termios ModbusRoaster::line_termios() {
  std::lock_guard lock(mutex_);
  termios tio{};
  // After a hang-up the result is an all-zero termios.
  if (!hung_up_) tcgetattr(slave_, &tio);
  return tio;
}

std::uint32_t ModbusRoaster::line_rate() {
  std::lock_guard lock(mutex_);
  return hung_up_ ? 0 : korvi::line_rate(slave_).value_or(0);
}

void ModbusRoaster::leave_line_settings_behind() {
  std::lock_guard lock(mutex_);
  termios tio{};
  if (hung_up_ || tcgetattr(slave_, &tio) != 0) return;
  // Flips odd parity and two stop bits relative to what they are: with both clear, both end up
  // set.
  tio.c_cflag ^= PARODD | CSTOPB;
  tio.c_cflag |= CMSPAR | CRTSCTS;
  tcsetattr(slave_, TCSANOW, &tio);
}

bool ModbusRoaster::wait_gate() {
  std::unique_lock lock(mutex_);
  // Stopping or hanging up also ends the wait, and then the result is false so no reply is
  // written.
  cv_.wait(lock, [&] { return !held_ || stopping_ || hang_up_requested_; });
  return !stopping_ && !hang_up_requested_;
}

void ModbusRoaster::run() {
  for (;;) {
    bool flooding;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      if (hang_up_requested_ && !hung_up_) {
        close(master_);
        close(slave_);
        hung_up_ = true;
      }
      // Counts passes through this locked section; set_mode waits on it.
      ++loop_turns_;
      flooding = flooding_;
    }
    cv_.notify_all();
    // POLLOUT is asked for only while flooding; otherwise a writable master would wake poll at
    // once, over and over.
    pollfd fds[2] = {{wake_pipe_[0], POLLIN, 0}, {master_, static_cast<short>(POLLIN | (flooding ? POLLOUT : 0)), 0}};
    // After a hang-up only the wake pipe is watched, since master_ is closed; a failed poll just
    // starts another pass.
    if (poll(fds, hung_up_ ? 1 : 2, -1) < 0) continue;
    if (fds[0].revents != 0) {
      char buf[64];
      // The pipe is drained and the pass restarts, so changed state is reread before any request
      // is served; pending input waits one pass.
      while (read(wake_pipe_[0], buf, sizeof buf) > 0) {
      }
      continue;
    }
    Mode mode;
    {
      // The mode is read after the request arrived: a change made before the request counts.
      std::lock_guard lock(mutex_);
      mode = mode_;
      flooding = flooding_;
    }
    // Incoming bytes take priority over flood writes in the same pass.
    if (fds[1].revents & POLLIN) {
      if (mode == Mode::modbus) {
        serve_modbus();
      } else {
        serve_raw(mode);
      }
    } else if (flooding && (fds[1].revents & POLLOUT)) {
      std::uint8_t chunk[256];
      // The flood sends 256 copies of one fixed byte per writable pass.
      std::memset(chunk, 0x55, sizeof chunk);
      (void)!write(master_, chunk, sizeof chunk);
    }
  }
}

void ModbusRoaster::serve_modbus() {
  std::uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
  const int rc = modbus_receive(as_ctx(ctx_), query);
  if (rc < 0) {
    // A failed receive discards whatever partial input is pending.
    modbus_flush(as_ctx(ctx_));
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // Counted before any reply, including frames for other slave ids (rc 0).
    ++requests_;
  }
  cv_.notify_all();
  if (rc == 0) {
    // A frame for another slave id was ignored; this libmodbus would then drop the next frame
    // too, so a fresh context takes over.
    free_context();
    make_context();
    return;
  }
  // Blocks while replies are held; no reply is written when stopping or hanging up.
  if (!wait_gate()) return;
  modbus_reply(as_ctx(ctx_), query, rc, static_cast<modbus_mapping_t*>(mapping_));
}

void ModbusRoaster::serve_raw(Mode mode) {
  std::uint8_t buf[512];
  const ssize_t n = read(master_, buf, sizeof buf);
  // Nothing to read (EAGAIN) or an error: nothing is counted.
  if (n <= 0) return;
  // In flood mode each read counts as one request, whatever its length, and starts the flood.
  if (mode == Mode::flood) {
    std::lock_guard lock(mutex_);
    flooding_ = true;
    ++requests_;
    return;
  }
  std::vector<std::uint8_t> reply;
  std::size_t frames = 0;
  {
    std::lock_guard lock(mutex_);
    raw_bytes_ += static_cast<std::size_t>(n);
    // Reads of 5 then 11 bytes give 0 frames with 5 left, then 2 frames with 0 left.
    frames = raw_bytes_ / 8;
    raw_bytes_ %= 8;
    requests_ += frames;
    // Copied under the lock so a set_mode that replaces scripted_ cannot race with the writes
    // below.
    reply = scripted_;
  }
  cv_.notify_all();
  // Silent mode counts frames but never answers.
  if (mode != Mode::scripted) return;
  // One reply per complete frame, each passing the gate on its own.
  for (std::size_t i = 0; i < frames; ++i) {
    if (!wait_gate()) return;
    write_fully(master_, reply.data(), reply.size());
  }
}

}  // namespace korvi::test
