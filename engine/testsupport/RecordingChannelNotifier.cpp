/*
 * Turns channel life-cycle notices into text lines and lets a test react to each one. install()
 * first re-initialises the shared notifier and then adds the recorder to it; in the other order
 * the listener would be registered on the old one. Created and destroyed notices both pass through
 * record(), which stores the line before it runs the hook.
 */
#include "testsupport/RecordingChannelNotifier.h"

#include <utility>

namespace com::veloq::zavuvivivu::testsupport {

std::shared_ptr<RecordingChannelNotifier> RecordingChannelNotifier::install(const std::string& prefix) {
  ChannelLifecycleNotifier::init();
  auto recorder = std::make_shared<RecordingChannelNotifier>();
  ChannelLifecycleNotifier::singleton->addListener(recorder, prefix);
  return recorder;
}

void RecordingChannelNotifier::record(std::string line) {
  std::function<void(const std::string&)> after;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    calls_.push_back(line);
    // The hook is copied under the lock and called after its release, so it may itself call
    // calls() or setAfterCall(), which take the same non-recursive mutex. If it throws, the line
    // is already kept.
    after = afterCall_;
  }
  if (after) after(line);
}

void RecordingChannelNotifier::channelCreated(const std::string& channel, Direction direction) {
  record(std::string(direction == HOSTWARDS ? "created host " : "created transport ") + channel);
}

void RecordingChannelNotifier::channelDestroyed(const std::string& channel, Direction direction) {
  record(std::string(direction == HOSTWARDS ? "destroyed host " : "destroyed transport ") + channel);
}

void RecordingChannelNotifier::setAfterCall(std::function<void(const std::string& line)> afterCall) {
  std::lock_guard<std::mutex> hold(mutex_);
  afterCall_ = std::move(afterCall);
}

std::vector<std::string> RecordingChannelNotifier::calls() {
  std::lock_guard<std::mutex> hold(mutex_);
  return calls_;
}

void RecordingChannelNotifier::clear() {
  std::lock_guard<std::mutex> hold(mutex_);
  calls_.clear();
}

}  // namespace com::veloq::zavuvivivu::testsupport
