// PluginLogCapture: while it exists, the process logger is a tree of its own
// that writes to a scratch file, with the plug-in interfaces' category
// ("Connectivity Plugins") at DEBUG, so a test reads back what the C
// functions logged, one "LEVEL message" text per line (level as the log's
// five-column word, trailing blanks removed).
//
// Thread safety: lines() may be called while other threads log.
#ifndef VQENGINE_TESTSUPPORT_PLUGINHOST_PLUGINLOGCAPTURE_H
#define VQENGINE_TESTSUPPORT_PLUGINHOST_PLUGINLOGCAPTURE_H

#include <string>
#include <vector>

#include "logging/TreeLoggingService.h"

namespace com::veloq::zavuvivivu::testsupport {

class PluginLogCapture {
 public:
  PluginLogCapture();
  ~PluginLogCapture();
  PluginLogCapture(const PluginLogCapture&) = delete;
  PluginLogCapture& operator=(const PluginLogCapture&) = delete;

  // Puts the process logger back and removes the scratch file (also done by
  // the destructor); for a child process that exits without unwinding.
  void release();

  std::vector<std::string> lines() const;
  // The lines at level (for example "ERROR"), messages only.
  std::vector<std::string> messages(const std::string& level) const;

 private:
  std::string dir_;
  std::string file_;
  logging::TreeLoggingService tree_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
