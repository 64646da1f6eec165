// PluginLogScope: for one scope the process logger, through which the
// plug-in logging entry (trw_log_at) writes, is a RecordingTree whose
// categories all start at the given plug-in level, so that a test reads back
// the messages that plug-in code logged, by plug-in level.
//
//   testsupport::PluginLogScope log(TRW_LOG_DEBUG);
//   Logger("connectivity.p.c").log<TRW_LOG_WARN>("x %s", "y");
//   EXPECT_EQ(log.at(TRW_LOG_WARN), Texts{"<connectivity.p.c> x y"});
//
// Its end also lets go of the connectivity host's logger, which a host made
// in the scope makes under this tree.
//
// Thread safety: make and end it while no other thread logs.
#ifndef VQ_SDK_TESTSUPPORT_PLUGINLOGSCOPE_H
#define VQ_SDK_TESTSUPPORT_PLUGINLOGSCOPE_H

#include <string>
#include <vector>

#include "connectivity/trw_log.h"
#include "testsupport/RecordingTree.h"

namespace com::veloq::zavuvivivu::testsupport {

class PluginLogScope {
 public:
  explicit PluginLogScope(trw_log_level_t level = TRW_LOG_TRACE);
  ~PluginLogScope();
  PluginLogScope(const PluginLogScope&) = delete;
  PluginLogScope& operator=(const PluginLogScope&) = delete;

  // The threshold of one category from now on; 0 (CRIT) or below shows
  // none of the levels 1 to 6.
  void setLevel(const std::string& category, trw_log_level_t level);
  // The host's threshold OFF for category.
  void turnOff(const std::string& category);

  // The messages written at level, oldest first.
  std::vector<std::string> at(trw_log_level_t level);
  // Every message, oldest first.
  std::vector<std::string> all();
  void clear() { log_.clear(); }

 private:
  RecordingTree log_;
  logging::TreeLoggingService* previous_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
