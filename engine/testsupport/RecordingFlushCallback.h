// testsupport::RecordingFlushCallback: a plug-in's queue-flush handler for
// tests of the engine's flush passes. While it lives it is registered with
// ZavuvivivuPluginType and records, for every pass it is run by, the names
// of the options that were true.
//
//   testsupport::RecordingFlushCallback plugin;
//   ... events in flushing mode ...
//   EXPECT_EQ(plugin.passes().size(), 2u);
//
// Thread safety: passes are recorded under a mutex; make and destroy it on
// the test's thread while no flush pass runs.
#ifndef VQENGINE_TESTSUPPORT_RECORDINGFLUSHCALLBACK_H
#define VQENGINE_TESTSUPPORT_RECORDINGFLUSHCALLBACK_H

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace com::veloq::zavuvivivu::testsupport {

class RecordingFlushCallback {
 public:
  RecordingFlushCallback();
  ~RecordingFlushCallback();
  RecordingFlushCallback(const RecordingFlushCallback&) = delete;
  RecordingFlushCallback& operator=(const RecordingFlushCallback&) = delete;

  // One entry per pass: the options set true in it, in map order.
  std::vector<std::vector<std::string>> passes();

 private:
  uint64_t id_;
  std::mutex mutex_;
  std::vector<std::vector<std::string>> passes_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
