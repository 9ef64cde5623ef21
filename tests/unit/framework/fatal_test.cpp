/*
 * Death tests for the fault handlers. Each child process installs the handlers and then either
 * lets an exception escape a named thread or overflows a small thread stack. The test then matches
 * the report, which names the thread. The last test checks that run_on_thread_with_stack runs its
 * function on a stack at least as large as requested.
 */
#include "framework/fatal.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>
#include <thread>

#include "framework/os/thread.h"

namespace korvi {
namespace {

// Recurses until the stack runs out; the volatile buffer keeps each frame real.
int recurse(int depth) {
  // volatile keeps the buffer in every frame, so each call takes at least 1 KiB and a 256 KiB
  // stack runs out within about 256 calls.
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth < 0) return frame[0];  // never true; keeps the recursion from looking endless
  return recurse(depth + 1) + frame[0];
}

class FatalFaultTest : public ::testing::Test {
 protected:
  // The threadsafe style runs each death test in a freshly started copy of the test binary, so the
  // child does not inherit threads from the parent.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(FatalFaultTest, AnExceptionThatEscapesEndsTheProcessWithItsText) {
  // Code 101 is required here, because run_guarded turns the escaped exception into a normal exit.
  // EXPECT_DEATH below accepts any way of dying.
  EXPECT_EXIT(
      {
        install_fault_handlers();
        std::thread([] {
          set_current_thread_name("worker-7");
          run_guarded([] { throw std::runtime_error("the port table is corrupt"); });
        }).join();
      },
      ::testing::ExitedWithCode(101), "thread 'worker-7' failed: the port table is corrupt");
}

TEST_F(FatalFaultTest, AnUncaughtExceptionOnAForeignThreadIsFatalToo) {
  EXPECT_DEATH(
      {
        install_fault_handlers();
        std::thread([] {
          set_current_thread_name("foreign");
          throw std::logic_error("invariant broken");
        }).join();
      },
      "thread 'foreign' failed: invariant broken");
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST_F(FatalFaultTest, AStackOverflowIsReportedWithTheThreadsName) {
  EXPECT_DEATH(
      {
        install_fault_handlers();
        os::run_on_thread_with_stack(256 * 1024, "deep", [] { recurse(0); });
      },
      "thread 'deep' overflowed its stack");
}
#endif

TEST(ContextThread, RunsOnAStackOfTheRequestedSize) {
  std::size_t size = 0;
  ASSERT_TRUE(os::run_on_thread_with_stack(8 * 1024 * 1024, "context", [&] {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }));
  // Only a lower bound is checked, since the size read back may have been rounded up.
  EXPECT_GE(size, 8u * 1024 * 1024);
}

}  // namespace
}  // namespace korvi
