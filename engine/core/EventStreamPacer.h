// EventStreamPacer: plays an event stream (an event file, or the event
// member of a package) into the engine group by group, keeping the timing
// of its timed batches.
//
// The groups come from an EventStreamReader; each is handed to the sender
// as two parallel arrays (texts, channels), an empty group too. A group
// that follows a timed batch marker of n milliseconds is handed over no
// earlier than n milliseconds after the pacer started reading: markers are
// measured from the stream's start, not from the previous group.
//
//   EventStreamPacer pacer(in, /*convertInput=*/false);
//   pacer.play([&](const char** texts, const char** channels, unsigned n) { ... });
//
// A wait for a marker can be cut short when the caller gives a running
// flag, a condition and its mutex (all three): another thread clears the
// flag under the mutex and signals the condition, and play returns before
// the next group. Without all three the pacer sleeps.
//
// Thread safety: one pacer serves one thread; the running flag is read
// under the given mutex only.
#ifndef VQENGINE_CORE_EVENTSTREAMPACER_H
#define VQENGINE_CORE_EVENTSTREAMPACER_H

#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <vector>

#include "engineclient/EventStreamReader.h"

namespace com::veloq {
class Condition;
class Mutex;
}  // namespace com::veloq

namespace com::veloq::zavuvivivu {

class EventStreamPacer {
 public:
  using GroupSender = std::function<void(const char** texts, const char** channels, unsigned count)>;

  // in is read from the current position; convertInput as the reader's
  // (EventStreamReader). standardInput hands over every event alone.
  EventStreamPacer(std::istream& in, bool convertInput, bool standardInput = false)
      : in_(in), convertInput_(convertInput), standardInput_(standardInput) {}

  // The optional wake-up of a timed wait (see above); any may be null.
  void setWakeUp(bool* running, Condition* wake, Mutex* mutex) {
    running_ = running;
    wake_ = wake;
    mutex_ = mutex;
  }

  // Told of each line the reader skips (EventStreamReader::onSkippedLine).
  void setSkippedLine(engine::EventStreamReader::SkippedLine skipped) { skipped_ = std::move(skipped); }
  // The stream's name in the reader's WARN lines (EventStreamReader::source).
  void setSource(std::string source) { source_ = std::move(source); }

  // Reads the stream to its end, handing each group to send. Returns early
  // when a timed wait is cut short. What the reader or send throws passes
  // to the caller.
  void play(const GroupSender& send);

  // While send runs: the line of each event of the group it was handed.
  const std::vector<unsigned long>& groupLines() const { return lines_; }

 private:
  // Waits until deadline (milliseconds, as Platform::sysTime); false when
  // the wait was cut short or the running flag was already clear.
  bool waitUntil(uint64_t deadline);

  std::istream& in_;
  bool convertInput_;
  bool standardInput_;
  bool* running_ = nullptr;
  Condition* wake_ = nullptr;
  Mutex* mutex_ = nullptr;
  engine::EventStreamReader::SkippedLine skipped_;
  std::string source_;
  std::vector<unsigned long> lines_;
};

}  // namespace com::veloq::zavuvivivu

#endif
