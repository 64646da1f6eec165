// testsupport::RecordingChannelNotifier: while it lives, the channel
// lifecycle notifier the channel configuration tells; it records each call
// as a line ("created host X", "created transport X", "destroyed host X",
// "destroyed transport X", "flushed" for an emptied cache). The previous
// notifier returns at destruction.
//
//   testsupport::RecordingChannelNotifier notified;
//   ChannelConfiguration::Subscription s("prices", &queue, ChannelConfiguration::INPUT);
//   EXPECT_EQ(notified.calls(), std::vector<std::string>{"created host prices"});
//
// Thread safety: calls may come from any thread (kept under a mutex); make
// and destroy it while no subscription changes.
#ifndef VQENGINE_TESTSUPPORT_RECORDINGCHANNELNOTIFIER_H
#define VQENGINE_TESTSUPPORT_RECORDINGCHANNELNOTIFIER_H

#include <mutex>
#include <string>
#include <vector>

#include "core/ChannelLifecycleNotifier.h"

namespace com::veloq::zavuvivivu::testsupport {

class RecordingChannelNotifier : public ChannelLifecycleNotifier {
 public:
  RecordingChannelNotifier();
  ~RecordingChannelNotifier() override;
  RecordingChannelNotifier(const RecordingChannelNotifier&) = delete;
  RecordingChannelNotifier& operator=(const RecordingChannelNotifier&) = delete;

  void channelCreated(const std::string& channel, Direction direction) override;
  void channelDestroyed(const std::string& channel, Direction direction) override;
  void flushCacheImpl() override;

  // The lines so far, oldest first.
  std::vector<std::string> calls();
  void clear();

 private:
  void record(std::string line);

  ChannelLifecycleNotifier* previous_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
