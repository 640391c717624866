// Named queues: element order, waiting readers, and names held system-wide.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "os2/bsedos.h"
#include "os2/sesmgr.h"
#include "system_fixture.h"
#include "tests/sessions/queue_holder.h"

namespace {

// Drives the queue calls of the emulated system from create to close and checks what each returns.
// Tests write and read through the handle from DosCreateQueue and close it at the end, because a
// name stays taken until then. Reads go through ReadOne, which does not wait unless told to; the
// two tests that do wait end the read from a second thread. Name ownership across processes is
// tested with QueueHolder children on the same root, whose Reply returns only after the child has
// tried to create its queue.
class QueueTest : public EmulatedSystemTest {};

struct Read {
  APIRET rc;
  REQUESTDATA request;
  ULONG length;
  PVOID data;
  BYTE priority;
};

// Asks for element 0, the next one in queue order, and removes it. The result starts zeroed, so
// fields that a failed read leaves alone are 0. With DCWW_WAIT the call blocks, so another thread
// must write to the queue or close it.
Read ReadOne(HQUEUE q, BOOL32 wait = DCWW_NOWAIT) {
  Read r{};
  r.rc = DosReadQueue(q, &r.request, &r.length, &r.data, 0, wait, &r.priority, 0);
  return r;
}

// For QUE_PRIORITY the result is 2, 1, 3, 4: element 2 has priority 9, elements 1 and 3 share
// priority 3 and keep their written order, and element 4 has priority 0.
TEST_F(QueueTest, ElementsComeOutInTheOrderOfTheQueueKind) {
  struct Case {
    ULONG kind;
    std::vector<ULONG> expected;  // ulData of the elements as read
  };
  // Written: data 1 (priority 3), 2 (priority 9), 3 (priority 3), 4 (priority 0).
  const Case cases[] = {
      {QUE_FIFO, {1, 2, 3, 4}},
      {QUE_LIFO, {4, 3, 2, 1}},
      {QUE_PRIORITY, {2, 1, 3, 4}},
  };
  for (const Case& c : cases) {
    HQUEUE q = 0;
    ASSERT_EQ(DosCreateQueue(&q, c.kind | QUE_CONVERT_ADDRESS, "\\QUEUES\\ORDER.QUE"), NO_ERROR);
    static char bytes[] = "abcd";
    const ULONG priorities[] = {3, 9, 3, 0};
    for (ULONG i = 0; i < 4; ++i) ASSERT_EQ(DosWriteQueue(q, i + 1, 1, bytes + i, priorities[i]), NO_ERROR);
    ULONG count = 0;
    ASSERT_EQ(DosQueryQueue(q, &count), NO_ERROR);
    EXPECT_EQ(count, 4u);
    std::vector<ULONG> got;
    for (int i = 0; i < 4; ++i) {
      Read r = ReadOne(q);
      ASSERT_EQ(r.rc, NO_ERROR);
      EXPECT_EQ(r.length, 1u);
      // An element carries an address, not text, so ulData tells which byte it must point to:
      // ulData 2 belongs to bytes[1], 'b'.
      EXPECT_EQ(static_cast<char*>(r.data)[0], bytes[r.request.ulData - 1]);
      EXPECT_EQ(r.request.pid, static_cast<PID>(getpid()));
      got.push_back(r.request.ulData);
    }
    EXPECT_EQ(got, c.expected) << "queue kind " << c.kind;
    EXPECT_EQ(ReadOne(q).rc, ERROR_QUE_EMPTY);
    // The next case creates the same name again, which works only once this queue is closed.
    ASSERT_EQ(DosCloseQueue(q), NO_ERROR);
  }
}

TEST_F(QueueTest, NamesOutsideQueuesAreRefused) {
  // The prefix has 8 characters, so 8 + 248 is one more than the 255 that the next test creates
  // successfully.
  const std::string tooLong = "\\QUEUES\\" + std::string(248, 'Q');  // 256 characters
  const char* names[] = {"", "QUEUES\\X", "\\QUEUE\\X", "\\QUEUES\\", "C:\\QUEUES\\X", tooLong.c_str()};
  for (const char* name : names) {
    HQUEUE q = 0;
    EXPECT_EQ(DosCreateQueue(&q, QUE_FIFO, name), ERROR_QUE_INVALID_NAME) << name;
  }
  HQUEUE q = 0;
  EXPECT_EQ(DosCreateQueue(&q, QUE_FIFO, nullptr), ERROR_QUE_INVALID_NAME);
  // The name is valid here, so only the queue kind can cause the refusal.
  EXPECT_EQ(DosCreateQueue(&q, 3, "\\QUEUES\\X"), ERROR_QUE_INVALID_PRIORITY);
}

TEST_F(QueueTest, LongNamesThatDifferOnlyAtTheEndAreDifferentQueues) {
  // Backslashes make the host form of a name longer than the name itself.
  const std::string stem = "\\QUEUES\\" + std::string(100, '\\') + std::string(146, 'Q');
  HQUEUE a = 0, b = 0, c = 0;
  ASSERT_EQ(DosCreateQueue(&a, QUE_FIFO, (stem + "A").c_str()), NO_ERROR);  // 255 characters
  ASSERT_EQ(DosCreateQueue(&b, QUE_FIFO, (stem + "B").c_str()), NO_ERROR);
  // Differs from the first name only in the case of its last character, so it must collide, while
  // "B" in the same place must not.
  EXPECT_EQ(DosCreateQueue(&c, QUE_FIFO, (stem + "a").c_str()), ERROR_QUE_DUPLICATE);
  EXPECT_EQ(DosCloseQueue(a), NO_ERROR);
  EXPECT_EQ(DosCloseQueue(b), NO_ERROR);
}

TEST_F(QueueTest, ANameIsHeldUntilItsQueueIsClosedWhateverItsCase) {
  HQUEUE first = 0, second = 0;
  ASSERT_EQ(DosCreateQueue(&first, QUE_FIFO, "\\QUEUES\\CHILD.QUE"), NO_ERROR);
  EXPECT_EQ(DosCreateQueue(&second, QUE_FIFO, "\\queues\\Child.que"), ERROR_QUE_DUPLICATE);
  ASSERT_EQ(DosCloseQueue(first), NO_ERROR);
  EXPECT_EQ(DosCloseQueue(first), ERROR_QUE_INVALID_HANDLE);
  EXPECT_EQ(ReadOne(first).rc, ERROR_QUE_INVALID_HANDLE);
  ASSERT_EQ(DosCreateQueue(&second, QUE_FIFO, "\\queues\\Child.que"), NO_ERROR);
  // A new handle value keeps the stale one from reaching the new queue of the same name.
  EXPECT_NE(second, first);
  EXPECT_EQ(DosCloseQueue(second), NO_ERROR);
}

TEST_F(QueueTest, ASecondProcessCannotCreateANameThatOneHolds) {
  {
    // The inner scope ends both children: their destructors wait for them to exit, so the name is
    // free before it is created below.
    QueueHolder holder(root().string(), "\\QUEUES\\CHILD.QUE");
    // Waiting for the reply is what orders the two processes; without it the create below could
    // win the name.
    ASSERT_EQ(holder.Reply(), "0");
    HQUEUE q = 0;
    EXPECT_EQ(DosCreateQueue(&q, QUE_FIFO, "\\QUEUES\\CHILD.QUE"), ERROR_QUE_DUPLICATE);
    QueueHolder third(root().string(), "\\QUEUES\\child.que");
    EXPECT_EQ(third.Reply(), std::to_string(ERROR_QUE_DUPLICATE));
  }
  HQUEUE q = 0;
  ASSERT_EQ(DosCreateQueue(&q, QUE_FIFO, "\\QUEUES\\CHILD.QUE"), NO_ERROR);
  QueueHolder late(root().string(), "\\QUEUES\\CHILD.QUE");
  EXPECT_EQ(late.Reply(), std::to_string(ERROR_QUE_DUPLICATE));
  EXPECT_EQ(DosCloseQueue(q), NO_ERROR);
}

TEST_F(QueueTest, TheNameIsFreedWhenItsHolderIsKilled) {
  QueueHolder holder(root().string(), "\\QUEUES\\CHILD.QUE");
  ASSERT_EQ(holder.Reply(), "0");
  // SIGKILL gives the child no chance to close its queue, and Kill also reaps it, so the process
  // is gone before the name is tried again.
  holder.Kill();
  HQUEUE q = 0;
  EXPECT_EQ(DosCreateQueue(&q, QUE_FIFO, "\\QUEUES\\CHILD.QUE"), NO_ERROR);
  EXPECT_EQ(DosCloseQueue(q), NO_ERROR);
}

TEST_F(QueueTest, AWaitingReaderGetsTheElementWrittenLater) {
  HQUEUE q = 0;
  ASSERT_EQ(DosCreateQueue(&q, QUE_FIFO, "\\QUEUES\\WAIT.QUE"), NO_ERROR);
  static char byte = 'x';
  std::thread writer([q] {
    // Gives the reader time to block first. If the write came earlier, the read would find the
    // element at once and the checks would still hold.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    DosWriteQueue(q, 42, 1, &byte, 0);
  });
  Read r = ReadOne(q, DCWW_WAIT);
  writer.join();
  EXPECT_EQ(r.rc, NO_ERROR);
  EXPECT_EQ(r.request.ulData, 42u);
  EXPECT_EQ(r.data, &byte);
  EXPECT_EQ(DosCloseQueue(q), NO_ERROR);
}

TEST_F(QueueTest, ClosingTheQueueEndsAWaitingRead) {
  HQUEUE q = 0;
  ASSERT_EQ(DosCreateQueue(&q, QUE_FIFO, "\\QUEUES\\WAIT.QUE"), NO_ERROR);
  std::thread closer([q] {
    // If the close wins the race, the read meets a closed handle and returns the same code, so the
    // delay cannot make the test fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    DosCloseQueue(q);
  });
  Read r = ReadOne(q, DCWW_WAIT);
  closer.join();
  EXPECT_EQ(r.rc, ERROR_QUE_INVALID_HANDLE);
}

TEST_F(QueueTest, PurgeEmptiesTheQueue) {
  HQUEUE q = 0;
  ASSERT_EQ(DosCreateQueue(&q, QUE_FIFO, "\\QUEUES\\PURGE.QUE"), NO_ERROR);
  static char byte = 'x';
  ASSERT_EQ(DosWriteQueue(q, 1, 1, &byte, 0), NO_ERROR);
  ASSERT_EQ(DosWriteQueue(q, 2, 1, &byte, 0), NO_ERROR);
  ASSERT_EQ(DosPurgeQueue(q), NO_ERROR);
  // Starts at a value other than 0, so that the check proves the query stored a count.
  ULONG count = 99;
  ASSERT_EQ(DosQueryQueue(q, &count), NO_ERROR);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(ReadOne(q).rc, ERROR_QUE_EMPTY);
  EXPECT_EQ(DosCloseQueue(q), NO_ERROR);
}

}  // namespace
