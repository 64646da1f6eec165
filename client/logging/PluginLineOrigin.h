// PluginLineOrigin: names, in a plug-in's own complaints, the configuration
// entry it was being made from. A plug-in sees only its own configuration
// map, so a line such as "configuration brokerURL ... is not a broker URL"
// can name the key and the value but not the file a user has to open; the
// host knows the entry and its file while it makes the plug-in.
//
// While a scope is alive on a thread, each line that thread's plug-ins log
// at WARN or above through trw_log_at ends with " (<origin>)"; lines at
// lower levels, and lines of other threads, are written as they are. An
// inner scope replaces the outer one until it ends. An empty origin adds
// nothing.
//
// Thread safety: a scope belongs to the thread that made it.
#ifndef VQCLIENT_LOGGING_PLUGINLINEORIGIN_H
#define VQCLIENT_LOGGING_PLUGINLINEORIGIN_H

#include <string>

namespace com::veloq::logging {

class PluginLineOrigin {
 public:
  // origin: what the lines are to end with, such as
  // "dynamicChainManagers/broker in /etc/server.yaml".
  explicit PluginLineOrigin(std::string origin);
  ~PluginLineOrigin();
  PluginLineOrigin(const PluginLineOrigin&) = delete;
  PluginLineOrigin& operator=(const PluginLineOrigin&) = delete;

  // The origin of the innermost live scope of this thread, or null.
  static const std::string* current();

 private:
  std::string origin_;
  const PluginLineOrigin* outer_;
};

}  // namespace com::veloq::logging

#endif
