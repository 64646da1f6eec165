// testsupport::runPluginCalls: what a monitor that imports an ROZ plug-in
// prints when it runs statements in its onload, in the started engine
// (EngineLifecycle). Each statement runs in a try block whose catch prints
// "<type>: <message>"; the injection's errors follow as "error: " + error.
// The call returns once the main context is idle; every call injects a
// package of its own.
//
//   Lines out = testsupport::runPluginCalls({"kinds"}, {"print p.add(40, 2).toString();"});
//
// Thread safety: one call at a time (standard output is captured).
#ifndef VQENGINE_TESTSUPPORT_PLUGINCALLS_H
#define VQENGINE_TESTSUPPORT_PLUGINCALLS_H

#include <string>
#include <vector>

namespace com::veloq::zavuvivivu::testsupport {

struct PluginCalls {
  std::string plugin;
  // The import's alias, the statements' name for the plug-in.
  std::string alias = "p";
  std::string kind = "monitor";
  // More of the monitor's body (actions, events), before onload.
  std::string members{};
};

std::vector<std::string> runPluginCalls(const PluginCalls& monitor, const std::vector<std::string>& statements);

// The lines, each ended by a newline (for expectations and their messages).
std::string joinedLines(const std::vector<std::string>& lines);

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
