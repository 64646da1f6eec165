#include "testsupport/RecordingChannelNotifier.h"

#include <utility>

namespace com::veloq::zavuvivivu::testsupport {

RecordingChannelNotifier::RecordingChannelNotifier() : previous_(installed.exchange(this)) {}

RecordingChannelNotifier::~RecordingChannelNotifier() { installed.store(previous_); }

void RecordingChannelNotifier::record(std::string line) {
  std::lock_guard<std::mutex> hold(mutex_);
  calls_.push_back(std::move(line));
}

void RecordingChannelNotifier::channelCreated(const std::string& channel, Direction direction) {
  record(std::string(direction == HOSTWARDS ? "created host " : "created transport ") + channel);
}

void RecordingChannelNotifier::channelDestroyed(const std::string& channel, Direction direction) {
  record(std::string(direction == HOSTWARDS ? "destroyed host " : "destroyed transport ") + channel);
}

void RecordingChannelNotifier::flushCacheImpl() { record("flushed"); }

std::vector<std::string> RecordingChannelNotifier::calls() {
  std::lock_guard<std::mutex> hold(mutex_);
  return calls_;
}

void RecordingChannelNotifier::clear() {
  std::lock_guard<std::mutex> hold(mutex_);
  calls_.clear();
}

}  // namespace com::veloq::zavuvivivu::testsupport
