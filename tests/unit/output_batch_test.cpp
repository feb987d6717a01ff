// The output batch and the teletype room through which the BIOS stores bytes into it: every
// byte goes out once and in order, the room never reaches past the batch's space, and a flush
// takes the room back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <string>

#include "host/output_batch.h"
#include "support/fake_host.h"

namespace tty86::testing {
namespace {

// Standard output on a pipe large enough for the whole batch, while the test runs.
class OutputBatchTest : public ::testing::Test {
 protected:
  int saved_stdout = -1;
  int pipe_fds[2] = {-1, -1};
  FakeHost host;
  std::unique_ptr<OutputBatch> batch = std::make_unique<OutputBatch>(host.teletype_room);

  void SetUp() override {
    ASSERT_EQ(pipe(pipe_fds), 0);
    ASSERT_GE(fcntl(pipe_fds[1], F_SETPIPE_SZ, 4 * OutputBatch::capacity), 0);
    std::fflush(stdout);
    saved_stdout = dup(STDOUT_FILENO);
    dup2(pipe_fds[1], STDOUT_FILENO);
  }
  void TearDown() override { restore_stdout(); }
  void restore_stdout() {
    if (saved_stdout < 0) return;
    dup2(saved_stdout, STDOUT_FILENO);
    close(saved_stdout);
    close(pipe_fds[1]);
    saved_stdout = -1;
  }
  // What has gone out on standard output.
  std::string written() {
    restore_stdout();
    std::string out;
    char buf[65536];
    for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) {
      out.append(buf, static_cast<size_t>(n));
    }
    close(pipe_fds[0]);
    return out;
  }
};

char letter(size_t i) { return static_cast<char>('a' + i % 26); }

TEST_F(OutputBatchTest, NoRoomAtFirstSoEveryByteGoesToTheHostsCall) {
  host.put_teletype('x');
  EXPECT_EQ(host.output, "x");
  EXPECT_EQ(written(), "");
}

TEST_F(OutputBatchTest, RoomEndsAtTheBatchsSpaceAndItsBytesGoOutInOrder) {
  ASSERT_EQ(batch->add('<'), 0);
  batch->open_room(2 * OutputBatch::capacity);
  size_t through_room = 0;
  for (;;) {
    host.put_teletype(static_cast<uint8_t>(letter(through_room)));
    if (!host.output.empty()) break;
    ++through_room;
  }
  EXPECT_EQ(through_room, OutputBatch::capacity - 1) << "the batch's space after its first byte";
  ASSERT_EQ(batch->flush(), 0);
  std::string want = "<";
  for (size_t i = 0; i < through_room; ++i) want += letter(i);
  EXPECT_EQ(written(), want);
}

// A stop that comes while the batch is full: the way out writes it all, and the run goes on.
TEST_F(OutputBatchTest, AfterAWayOutWroteAFullBatchTheNextByteStartsItAgain) {
  std::string want;
  for (size_t i = 0; i < OutputBatch::capacity; ++i) {
    want += letter(i);
    ASSERT_EQ(batch->add(static_cast<uint8_t>(want.back())), 0);
  }
  OutputBatch::flush_on_way_out(batch.get(), SIGTSTP);
  ASSERT_EQ(batch->add('!'), 0);
  ASSERT_EQ(batch->flush(), 0);
  EXPECT_EQ(written(), want + "!");
}

TEST_F(OutputBatchTest, FlushTakesTheRoomBackAndTheBatchStartsAgain) {
  batch->open_room(10);
  host.put_teletype('a');
  ASSERT_EQ(batch->flush(), 0);
  host.put_teletype('b');
  EXPECT_EQ(host.output, "b") << "after the flush, the host's call";
  ASSERT_EQ(batch->add('c'), 0);
  batch->open_room(3);
  for (char c : std::string("defg")) host.put_teletype(static_cast<uint8_t>(c));
  EXPECT_EQ(host.output, "bg");
  ASSERT_EQ(batch->flush(), 0);
  EXPECT_EQ(written(), "acdef");
}

}  // namespace
}  // namespace tty86::testing
