// PluginZavuvivivuImplementation: the engine as a plug-in of the older C++
// interface sees it (VQ_ZavuvivivuInterface, with the private part), one
// per plug-in type and a member of it; the C interface's engine handle
// forwards to the same object. Plug-ins send events through it: into the
// engine's input, to the subscribers of a channel, or to one context.
//
//   plugin::PluginZavuvivivuImplementation engine(type);
//   engine.sendEventTo("Tick(\"A\",1)", targetId, sourceId);
//
// Sends to a channel or to another context are to come from a plug-in call
// that declared it may block: otherwise the WARN "Plugin is in
// non-blocking state, and sendEventTo must only be called if the plugin is
// blocking" is logged, and the event goes all the same. A target or source
// id that names no context is logged at WARN and the event discarded; a
// text that is no event throws VQ_PluginException with the parser's
// message, as does a clock tick ("&" text), which plug-ins cannot send.
// Nothing is parsed for a channel that nobody subscribes to.
//
// Handlers of this interface are kept per plug-in type and handler object
// in one table under handlerMutex, each with its receiver queue
// (EventHandler.h). A removal stops the receiver under the mutex and waits
// for a delivery in progress only after letting go of it, and never for
// the calling thread's own delivery: a handler may unsubscribe itself.
//
// Thread safety: any thread (context threads in plug-in calls, receiver
// jobs, the plug-in's own threads). A send takes the read side of the
// event-names lock (off context threads), then of the name store lock for
// the parse, then, without a source queue, of Context::mrsw for the
// enqueues.
#ifndef VQENGINE_PLUGINS_PLUGINZAVUVIVIVUIMPLEMENTATION_H
#define VQENGINE_PLUGINS_PLUGINZAVUVIVIVUIMPLEMENTATION_H

#include <cstdint>
#include <memory>
#include <string>

#include "execution/ChannelConfiguration.h"
#include "eplplugin/VQ_Plugin.h"
#include "platform/IntrusivePtr.h"

namespace com::veloq::zavuvivivu {
class SchedulableQueue;
class ZavuvivivuPluginType;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::plugin {

class PluginZavuvivivuImplementation : public PrivateZavuvivivuInterface {
 public:
  // Makes and registers the channel cache of sends from outside contexts.
  explicit PluginZavuvivivuImplementation(ZavuvivivuPluginType* owner);
  // Deregisters the channel cache.
  ~PluginZavuvivivuImplementation() override;

  // --- VQ_ZavuvivivuInterface, in slot order ---
  void pluginNowBlocking() const override;
  // A copy of event to the engine's enqueued input; never reports.
  void sendEvent(const char* event) override;
  void sendEventTo(const char* event, uint64_t targetId, uint64_t sourceId) override;
  // The source is context's queue when context reports an interface
  // version (the engine's plug-in contexts do); else none.
  void sendEventTo(const char* event, uint64_t targetId, const VQ_Context& context) override;
  void sendEventTo(const char* event, const char* channel, const VQ_Context& context) override;
  // Removes the handler with all its channels (DEBUG "Unsubscribed C++
  // Plugin from all channels, removing handler"); nothing for a handler not
  // subscribed. Returns once a delivery to it on another thread has ended.
  void unsubscribe(const std::shared_ptr<VQ_EventHandlerInterface>& handler) override;
  ZavuvivivuImplementation* getZavuvivivuInternal() override;
  // Exact equality with the engine's full version text; otherwise
  // VQ_PluginException "Plugin using the private API was compiled against
  // <version>, but this zavuvivivu is <engine's>".
  void checkZavuvivivuVersion(const std::string& version) override;
  void sendEventTo(const char* event, uint64_t targetId,
                   const IntrusivePtr<SchedulableQueue, RefCountedObjectManipulator>& source) override;

  // Removes every handler of type (before its library is shut down), as
  // unsubscribe does one.
  static void unsubscribe(ZavuvivivuPluginType* type);
  // Whether handler of type is subscribed (for the tests).
  static bool isSubscribed(const ZavuvivivuPluginType* type, const std::shared_ptr<VQ_EventHandlerInterface>& handler);

  ZavuvivivuPluginType* getOwner() const { return owner_; }

 protected:
  // The first subscribe of a handler makes its receiver, later ones add
  // channels to it. Removing the last channel removes the handler as
  // unsubscribe does. A null channel name: VQ_PluginException, the names
  // before it done (a new handler is not entered).
  void subscribe_impl(const std::shared_ptr<VQ_EventHandlerInterface>& handler, const char* const* first,
                      const char* const* last) override;
  void unsubscribe_impl(const std::shared_ptr<VQ_EventHandlerInterface>& handler, const char* const* first,
                        const char* const* last) override;

 private:
  // Delivers the event of text to one context (the queue form's work);
  // source may be null.
  void sendToContext(const char* event, uint64_t targetId, SchedulableQueue* source);

  ZavuvivivuPluginType* owner_;
  ChannelConfiguration::NonContextCache::ptr_t channelCache_;
};

}  // namespace com::veloq::zavuvivivu::plugin

#endif
