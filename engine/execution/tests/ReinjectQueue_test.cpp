#include "execution/ReinjectQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ZavuvivivuImplementation.h"

namespace com::veloq::zavuvivivu {
namespace {

// The engine input the worker hands texts to: records them and, while
// gated, holds each text until the test lets it pass.
struct Input {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> received;
  bool gated = false;
  unsigned allowed = 0;  // texts that may pass while gated
  unsigned arrived = 0;  // texts that reached the input
  std::string failOn;    // a text whose processing throws

  void take(const char* text) {
    std::unique_lock<std::mutex> lock(mutex);
    ++arrived;
    changed.notify_all();
    changed.wait(lock, [&] { return !gated || allowed > 0; });
    if (gated) --allowed;
    if (failOn == text) throw std::runtime_error("not an event");
    received.push_back(text);
  }
  // Waits until n texts have reached the input.
  bool waitArrived(unsigned n) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return arrived >= n; });
  }
  void allow() {
    std::lock_guard<std::mutex> lock(mutex);
    ++allowed;
    changed.notify_all();
  }
};

Input* input = nullptr;

class ReinjectQueueTest : public testing::Test {
 protected:
  void SetUp() override {
    input = &input_;
    ZavuvivivuImplementation::enqueuedEventInput = [](const char* text) { input->take(text); };
  }
  void TearDown() override {
    ZavuvivivuImplementation::enqueuedEventInput = nullptr;
    input = nullptr;
  }
  static void post(const std::string& text) { ZavuvivivuImplementation::enqueueEvent(text.c_str()); }
  static std::vector<std::string> numbered(unsigned n) {
    std::vector<std::string> out;
    for (unsigned i = 0; i < n; ++i) out.push_back("E(" + std::to_string(i) + ")");
    return out;
  }
  Input input_;
};

TEST_F(ReinjectQueueTest, ShutdownProcessesEveryTextQueuedBeforeItInOrder) {
  for (unsigned batch : {1u, 3u, 100u}) {
    input_.received.clear();
    ReinjectQueue::setReinjectBatchSize(batch);
    ReinjectQueue::staticStart();
    const std::vector<std::string> texts = numbered(250);
    for (const std::string& t : texts) post(t);
    ReinjectQueue::shutdown();
    EXPECT_EQ(input_.received, texts) << "batch size " << batch;
    EXPECT_EQ(ReinjectQueue::reinjectQueueSize(), 0u);
    EXPECT_EQ(ReinjectQueue::enqueueQSize(), 0u);
  }
}

// A text the worker has taken counts until it is processed, although the
// queue no longer holds it; with batch size 1 the count falls one by one.
TEST_F(ReinjectQueueTest, TakenTextsCountUntilProcessed) {
  input_.gated = true;
  ReinjectQueue::setReinjectBatchSize(1);
  ReinjectQueue::staticStart();
  for (const std::string& t : numbered(3)) post(t);
  for (unsigned done = 0; done < 3; ++done) {
    ASSERT_TRUE(input_.waitArrived(done + 1));
    EXPECT_EQ(ReinjectQueue::reinjectQueueSize(), 3u - done);
    EXPECT_EQ(ReinjectQueue::enqueueQSize(), 2u - done) << "the worker took one text";
    input_.allow();
  }
  ReinjectQueue::drainReinjectQueue();
  EXPECT_EQ(ReinjectQueue::enqueueQSize(), 0u);
  ReinjectQueue::shutdown();
  EXPECT_EQ(ReinjectQueue::reinjectQueueSize(), 0u);
  EXPECT_EQ(input_.received, numbered(3));
}

TEST_F(ReinjectQueueTest, ATextTheInputRejectsDoesNotStopTheWorker) {
  input_.failOn = "E(1)";
  ReinjectQueue::setReinjectBatchSize(2);
  ReinjectQueue::staticStart();
  for (const std::string& t : numbered(4)) post(t);
  ReinjectQueue::shutdown();
  EXPECT_EQ(input_.received, std::vector<std::string>({"E(0)", "E(2)", "E(3)"}));
  EXPECT_EQ(ReinjectQueue::reinjectQueueSize(), 0u);
}

// The first marker ends the worker; what was queued behind it is freed
// without reaching the input (a leak checker sees the frees).
TEST_F(ReinjectQueueTest, TextsAfterTheStopMarkerAreDroppedAndFreed) {
  ReinjectQueue::setReinjectBatchSize(10);
  ReinjectQueue::staticStart();
  post("E(0)");
  ReinjectQueue::reinjectEventNonBlocking(nullptr);
  post("E(1)");
  ReinjectQueue::shutdown();
  EXPECT_EQ(input_.received, std::vector<std::string>({"E(0)"}));
  EXPECT_EQ(ReinjectQueue::reinjectQueueSize(), 0u);
  EXPECT_EQ(ReinjectQueue::enqueueQSize(), 0u);
}

TEST_F(ReinjectQueueTest, UndivertedTextsReachTheEngineInputWhichDropsAnUnknownType) {
  ZavuvivivuImplementation::enqueuedEventInput = nullptr;
  ReinjectQueue::setReinjectBatchSize(4);
  ReinjectQueue::staticStart();
  post("E(0)");
  ReinjectQueue::shutdown();
  EXPECT_TRUE(input_.received.empty());
  EXPECT_EQ(ReinjectQueue::reinjectQueueSize(), 0u);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
