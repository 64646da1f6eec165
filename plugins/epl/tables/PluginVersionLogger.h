// PluginVersionLogger: a plug-in library's load and unload lines. One
// static object per library logs "<name> version <version and build>,
// loaded." at INFO on the process logger when the library is loaded, and
// "<name> unloaded." when it is unloaded.
//
// Thread safety: made and destroyed with the library's static objects.
#ifndef PLUGINS_EPL_TABLES_PLUGINVERSIONLOGGER_H
#define PLUGINS_EPL_TABLES_PLUGINVERSIONLOGGER_H

#include <string>

namespace com::veloq::plugin {

class PluginVersionLogger {
 public:
  explicit PluginVersionLogger(const char* name);
  ~PluginVersionLogger();
  PluginVersionLogger(const PluginVersionLogger&) = delete;
  PluginVersionLogger& operator=(const PluginVersionLogger&) = delete;

 private:
  std::string name_;
};

}  // namespace com::veloq::plugin

#endif
