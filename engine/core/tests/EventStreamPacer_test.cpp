/*
 * Plays event text from a stream through an EventStreamPacer and checks how events are grouped and
 * when each group is sent. Lines gather into a group until a BATCH marker or the end of the input
 * sends it; the number in the marker is the time in milliseconds at which the next group is due.
 * The play() helper records each group with its arrival time. Timed waits can be cut short through
 * a flag, a condition and a mutex handed over with setWakeUp before playing.
 */
#include "core/EventStreamPacer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "threads/AutoMutex.h"
#include "threads/Condition.h"
#include "threads/Mutex.h"

namespace com::veloq::zavuvivivu {
namespace {

// One group as the sender saw it, with the milliseconds since play began.
struct Sent {
  std::vector<std::string> texts;
  std::vector<std::string> channels;
  uint64_t atMs;
};

// play() blocks until the stream is finished or stopped, so the result is complete on return.
// Texts and channels are copied into strings, and the records do not depend on the callback's
// pointers afterwards.
std::vector<Sent> play(EventStreamPacer& pacer) {
  std::vector<Sent> sent;
  const uint64_t start = Platform::sysTime();
  pacer.play([&](const char** texts, const char** channels, unsigned n) {
    Sent group{{}, {}, Platform::sysTime() - start};
    for (unsigned i = 0; i < n; ++i) {
      group.texts.emplace_back(texts[i]);
      group.channels.emplace_back(channels[i]);
    }
    sent.push_back(group);
  });
  return sent;
}

TEST(EventStreamPacerTest, EmptyStreamSendsOneEmptyGroup) {
  // The end of the input sends whatever has gathered, even when that is nothing.
  std::istringstream in("");
  EventStreamPacer pacer(in, false);
  auto sent = play(pacer);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].texts.empty());
}

TEST(EventStreamPacerTest, GroupsKeepTheirChannelsAndTheDefaultIsTheEmptyName) {
  // A quoted name before the comma gives the channel, so the second line yields channel x and text
  // B(2). No marker separates the lines, hence one group.
  std::istringstream in("A(1)\n\"x\",B(2)\n");
  EventStreamPacer pacer(in, false);
  auto sent = play(pacer);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].texts, (std::vector<std::string>{"A(1)", "B(2)"}));
  EXPECT_EQ(sent[0].channels, (std::vector<std::string>{"", "x"}));
}

TEST(EventStreamPacerTest, LeadingMarkerSendsAnEmptyGroupThenWaitsFromTheStart) {
  std::istringstream in("BATCH 300\nA(1)\n");
  EventStreamPacer pacer(in, false);
  auto sent = play(pacer);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[0].texts.empty());
  EXPECT_EQ(sent[1].texts, std::vector<std::string>{"A(1)"});
  EXPECT_GE(sent[1].atMs, 300u);
}

TEST(EventStreamPacerTest, MarkersAreMeasuredFromTheStreamsStartNotFromTheLastGroup) {
  // 200 then 250: the second group is due 250 ms after the start, only 50
  // after the first; measured from the previous group it would be 450.
  std::istringstream in("BATCH 200\nA(1)\nBATCH 250\nA(2)\n");
  EventStreamPacer pacer(in, false);
  auto sent = play(pacer);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_GE(sent[1].atMs, 200u);
  EXPECT_GE(sent[2].atMs, 250u);
  // The right reckoning leaves about 50 ms between the groups and the wrong one about 250 ms, so a
  // limit of 200 tells them apart with room for a slow machine.
  EXPECT_LT(sent[2].atMs - sent[1].atMs, 200u);
}

TEST(EventStreamPacerTest, MarkerAlreadyDueDoesNotWait) {
  std::istringstream in("A(1)\nBATCH 1\nA(2)\n");
  EventStreamPacer pacer(in, false);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  auto sent = play(pacer);
  ASSERT_EQ(sent.size(), 2u);
}

TEST(EventStreamPacerTest, ClearingTheRunningFlagEndsATimedWait) {
  // 600000 ms is ten minutes, so the test ends promptly only if the wait notices the cleared flag.
  std::istringstream in("A(1)\nBATCH 600000\nA(2)\n");
  EventStreamPacer pacer(in, false);
  Mutex mutex("test");
  Condition wake(mutex);
  bool running = true;
  pacer.setWakeUp(&running, &wake, &mutex);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The flag is changed and signalled under the mutex the condition was made with, so the change
    // cannot fall between the waiter's check of the flag and its wait.
    AutoMutex held(&mutex);
    running = false;
    wake.signal();
  });
  auto sent = play(pacer);
  stopper.join();
  // The group behind the marker, A(2), is dropped by the stop rather than sent early.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].texts, std::vector<std::string>{"A(1)"});
}

TEST(EventStreamPacerTest, SignalWithoutStopKeepsWaitingUntilDue) {
  std::istringstream in("BATCH 300\nA(1)\n");
  EventStreamPacer pacer(in, false);
  Mutex mutex("test");
  Condition wake(mutex);
  bool running = true;
  pacer.setWakeUp(&running, &wake, &mutex);
  std::thread poker([&] {
    // Five signals 20 ms apart end after roughly 100 ms, well before the group is due at 300 ms. A
    // wait that took a signal for its end would send A(1) too soon.
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      AutoMutex held(&mutex);
      wake.signal();
    }
  });
  auto sent = play(pacer);
  poker.join();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_GE(sent[1].atMs, 300u);
}

TEST(EventStreamPacerTest, ClearedFlagStopsBeforeTheFirstTimedGroup) {
  std::istringstream in("A(1)\nBATCH 100\nA(2)\n");
  EventStreamPacer pacer(in, false);
  Mutex mutex("test");
  Condition wake(mutex);
  // The flag is already false and nobody signals, so it has to be checked before waiting. A(1) is
  // still sent, because it stands before the marker and needs no wait.
  bool running = false;
  pacer.setWakeUp(&running, &wake, &mutex);
  auto sent = play(pacer);
  ASSERT_EQ(sent.size(), 1u);
}

TEST(EventStreamPacerTest, WithoutAllThreeWakeUpPartsThePacerSleeps) {
  std::istringstream in("BATCH 150\nA(1)\n");
  EventStreamPacer pacer(in, false);
  bool running = false;
  pacer.setWakeUp(&running, nullptr, nullptr);  // no condition: the flag is not consulted
  auto sent = play(pacer);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_GE(sent[1].atMs, 150u);
}

TEST(EventStreamPacerTest, StandardInputSendsEveryEventAlone) {
  std::istringstream in("A(1)\nA(2)\n");
  // With the third argument true each event is sent as soon as it is read, where the same kind of
  // input otherwise forms one group. The end of the input still sends its group, now empty, which
  // makes three.
  EventStreamPacer pacer(in, false, true);
  auto sent = play(pacer);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].texts.size(), 1u);
  EXPECT_EQ(sent[1].texts.size(), 1u);
  EXPECT_TRUE(sent[2].texts.empty());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
