// testsupport::RecordingChannelNotifier: a channel life-cycle listener that
// records what the real notifier tells it, one line per call ("created host
// X", "created transport X", "destroyed host X", "destroyed transport X").
// install() gives the process a fresh notifier (so counts and announcements
// of earlier tests do not carry over) and registers the recorder on it.
//
//   auto notified = testsupport::RecordingChannelNotifier::install();
//   ChannelConfiguration::Subscription s("prices", &queue, ChannelConfiguration::INPUT);
//   EXPECT_EQ(notified->calls(), std::vector<std::string>{"created host prices"});
//
// Thread safety: calls may come from any thread (kept under a mutex);
// install while no subscription changes.
#ifndef VQENGINE_TESTSUPPORT_RECORDINGCHANNELNOTIFIER_H
#define VQENGINE_TESTSUPPORT_RECORDINGCHANNELNOTIFIER_H

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "connectivity/ChannelLifecycleNotification.h"

namespace com::veloq::zavuvivivu::testsupport {

class RecordingChannelNotifier : public ChannelLifecycleListener {
 public:
  // A fresh notifier (ChannelLifecycleNotifier::init) with a recorder
  // registered under prefix.
  static std::shared_ptr<RecordingChannelNotifier> install(const std::string& prefix = "");

  void channelCreated(const std::string& channel, Direction direction) override;
  void channelDestroyed(const std::string& channel, Direction direction) override;

  // Runs after each recorded call, on the reporting thread, with no lock of
  // the recorder held (tests that report from inside a listener, or throw).
  void setAfterCall(std::function<void(const std::string& line)> afterCall);

  // The lines so far, oldest first.
  std::vector<std::string> calls();
  void clear();

 private:
  void record(std::string line);

  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::function<void(const std::string&)> afterCall_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
