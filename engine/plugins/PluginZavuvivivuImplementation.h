// PluginZavuvivivuImplementation: the engine handle that plug-ins of the
// older C++ interface are given (one per plug-in type), through which they
// send events: as enqueued events into the engine's input, or to one
// context.
//
//   plugin::PluginZavuvivivuImplementation engine(type);
//   engine.sendEventTo("Tick(\"A\",1)", target, source);
//
// Thread safety: any thread; a send from a plug-in method happens on the
// calling context's thread.
#ifndef VQENGINE_PLUGINS_PLUGINZAVUVIVIVUIMPLEMENTATION_H
#define VQENGINE_PLUGINS_PLUGINZAVUVIVIVUIMPLEMENTATION_H

#include <cstdint>

namespace com::veloq::zavuvivivu {
class ZavuvivivuPluginType;
}

namespace com::veloq::zavuvivivu::plugin {

class PluginZavuvivivuImplementation {
 public:
  explicit PluginZavuvivivuImplementation(ZavuvivivuPluginType* type) : type_(type) {}

  // Hands text to the engine's enqueued-event input
  // (ZavuvivivuImplementation::enqueueEvent).
  void sendEvent(const char* text);
  // Queues the event of text on the context targetId, sent from the
  // context sourceId (0: none). A send between different contexts is to
  // come from a blocking plug-in method (a WARN line otherwise). A source
  // or target that names no context is logged and the event discarded; a
  // text that is no event throws VQ_PluginException with the parser's
  // message.
  void sendEventTo(const char* text, uint64_t targetId, uint64_t sourceId);

 private:
  ZavuvivivuPluginType* type_;
};

}  // namespace com::veloq::zavuvivivu::plugin

#endif
