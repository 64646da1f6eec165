/*
 * Reads groups of events and hands each to a sender, holding one back until its batch time has
 * passed since the start. play runs the loop and waitUntil does the waiting; a false from it ends
 * play before the next group is read.
 */
#include "core/EventStreamPacer.h"

#include <chrono>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "threads/AutoMutex.h"
#include "threads/Condition.h"
#include "threads/Mutex.h"

namespace com::veloq::zavuvivivu {

bool EventStreamPacer::waitUntil(uint64_t deadline) {
  if (running_ != nullptr && wake_ != nullptr && mutex_ != nullptr) {
    AutoMutex held(mutex_);
    // The condition may wake without a signal, and a signal need not mean
    // stop: wait on until the deadline unless the flag was cleared.
    while (*running_ && Platform::sysTime() < deadline) wake_->timedwait(deadline);
    return *running_;
  }
  const uint64_t now = Platform::sysTime();
  // The test also guards the unsigned subtraction, which would wrap to a huge sleep once the
  // deadline had passed.
  if (now < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(deadline - now));
  return true;
}

void EventStreamPacer::play(const GroupSender& send) {
  engine::EventStreamReader reader(&in_, convertInput_, standardInput_);
  reader.onSkippedLine = skipped_;
  reader.source = source_;
  const uint64_t start = Platform::sysTime();
  int batchTime = 0;
  bool endOfInput = false;
  std::vector<const char*> texts;
  std::vector<const char*> channels;
  for (;;) {
    // With a start of 5000 and a batchTime of 200 the wait runs to 5200, however long earlier
    // sends took.
    if (batchTime != 0 && Platform::sysTime() - start < static_cast<uint64_t>(batchTime)) {
      if (!waitUntil(start + static_cast<uint64_t>(batchTime))) return;
    }
    engine::EventStreamReader::event_list_t group = reader.getNextEvents(batchTime, endOfInput, "");
    texts.clear();
    channels.clear();
    lines_.clear();
    for (const auto& event : group) {
      // These pointers borrow from group, which lives only until the end of this pass.
      texts.push_back(event.getText());
      channels.push_back(event.getChannel());
      lines_.push_back(event.getLine());
    }
    send(texts.data(), channels.data(), static_cast<unsigned>(group.size()));
    if (endOfInput) return;
  }
}

}  // namespace com::veloq::zavuvivivu
