#include "java/plugins/ZavuvivivuPluginEventHandler.h"

#include <exception>

#include "execution/AutoThreadNonpreemptiveCaller.h"
#include "execution/Context.h"
#include "java/plugins/JPluginCallState.h"
#include "javalink/JAPI.h"
#include "javalink/JavaException.h"
#include "javalink/JavaMethod.h"
#include "logging/LoggingService.h"
#include "message/EventSeq.h"
#include "message/Message.h"
#include "plugins/PluginEventDelivery.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu::jplugin {

using java::details::JAPI;
using java::details::Local;
using logging::LoggingService;
namespace APIs = java::details::APIs;
template <typename R>
using Call = typename java::details::Method<R, java::MethodCategory::Instance>::Bound;

namespace {

const std::string& receiverName() {
  static const std::string name("Java Plugin event handler");
  return name;
}

// The class loader that the handler's code needs: its plug-in's, or for
// a handler subscribed outside any plug-in call the subscribing thread's.
ZavuvivivuPlugin::ObjectRef loaderFor(const JAPI& api, const ZavuvivivuPlugin::ClassRef& pluginClass) {
  if (!pluginClass.isNull())
    return ZavuvivivuPlugin::ObjectRef(Call<Local<APIs::Object>>(api, pluginClass.get(), JAPI::class_getClassLoader)());
  using Static = java::details::Method<Local<APIs::Object>, java::MethodCategory::Static>::Bound;
  const Local<APIs::Object> thread =
      Static(api, static_cast<jclass>(JAPI::threadClass.get()), JAPI::thread_currentThread)();
  const jmethodID getContextClassLoader =
      api.getMethodID(JAPI::threadClass, "getContextClassLoader", "()Ljava/lang/ClassLoader;");
  return ZavuvivivuPlugin::ObjectRef(Call<Local<APIs::Object>>(api, thread.get(), getContextClassLoader)());
}

}  // namespace

ZavuvivivuPlugin::EventHandler::EventHandler(const JAPI& api, const ObjectRef& handler, jobjectArray channels,
                                             const ClassRef& pluginClass, bool blocking)
    : EventReceiver(kCapacity, Context::inputQueuesSize.slotAt(kPluginHandlerCounterPosition), false),
      handler_(handler),
      pluginClass_(pluginClass),
      blocking_(blocking) {
  classLoader_ = loaderFor(api, pluginClass);
  // Refused before anything is subscribed: a new handler leaves nothing.
  const std::vector<std::string> names = channelNames(api, channels);
  // Freed through its last reference: the cache's, the registry's or a
  // running job's.
  setSelfOwned();
  subscribe(names);
  EventReceiver::addReceiver(this);
}

ZavuvivivuPlugin::EventHandler::~EventHandler() = default;

void ZavuvivivuPlugin::EventHandler::requireChannels(jobjectArray channels) {
  if (channels == nullptr) throw java::NullPointerException("Null channel array");
}

std::vector<std::string> ZavuvivivuPlugin::EventHandler::channelNames(const JAPI& api, jobjectArray channels) {
  requireChannels(channels);
  JNIEnv* env = api.env();
  const jsize count = env->GetArrayLength(channels);
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(count));
  for (jsize i = 0; i < count; ++i) {
    const Local<APIs::String> name(static_cast<jstring>(env->GetObjectArrayElement(channels, i)), &api, true);
    if (env->ExceptionCheck()) JAPI::transformExceptionImpl(api);
    names.emplace_back(name.getString());
  }
  return names;
}

void ZavuvivivuPlugin::EventHandler::logChannels(const char* what, const std::vector<std::string>& names) {
  if (!engineLogEnabled(LoggingService::DEBUG)) return;
  std::string line(what);
  for (const std::string& name : names) (line += name) += ", ";
  engineLog(LoggingService::DEBUG, "%s", line.c_str());
}

void ZavuvivivuPlugin::EventHandler::subscribe(const std::vector<std::string>& names) {
  logChannels("Subscribing Java Plugin to channels: ", names);
  com::veloq::AutoMutex held(&subscriptionsLock());
  for (const std::string& name : names) addChannelLocked(name, ChannelConfiguration::INPUT_AND_SEND);
}

void ZavuvivivuPlugin::EventHandler::addChannels(const JAPI& api, jobjectArray channels) {
  subscribe(channelNames(api, channels));
}

bool ZavuvivivuPlugin::EventHandler::removeChannels(const JAPI& api, jobjectArray channels) {
  const std::vector<std::string> names = channelNames(api, channels);
  logChannels("Unsubscribing Java Plugin from channels: ", names);
  {
    com::veloq::AutoMutex held(&subscriptionsLock());
    for (const std::string& name : names) removeChannelLocked(name);
  }
  return getChannels().empty();
}

void ZavuvivivuPlugin::EventHandler::invalidate() {
  setRunningState(BaseContinuation::EMPTY);
  ObjectRef dropped;
  {
    com::veloq::AutoMutex held(&lock_);
    dropped = std::move(handler_);
  }
  {
    com::veloq::AutoMutex held(&subscriptionsLock());
    clearChannelsLocked();
  }
  // A run in progress disconnects when it ends.
  disconnect();
}

const std::string& ZavuvivivuPlugin::EventHandler::getName() const { return receiverName(); }

const std::string& ZavuvivivuPlugin::EventHandler::getAddress() const {
  static const std::string none;
  return none;
}

void ZavuvivivuPlugin::EventHandler::batchCompleteLocked(com::veloq::AutoMutex& held) {
  com::veloq::AutoMutex handlerHeld(&lock_);
  setRunningStateLocked(handler_.isNull() ? BaseContinuation::EMPTY : BaseContinuation::IDLE, held);
}

void ZavuvivivuPlugin::EventHandler::showMessage(const message::Message& message) {
  const message::EventSeq* seq = message.getEventSeq();
  JAPI api = JAPI::getEnv("showMessage", false);
  JNIEnv* env = api.env();
  for (uint64_t i = 0; i < seq->count; ++i) {
    const message::EventMessage& event = seq->events[i];
    ObjectRef handler;
    {
      com::veloq::AutoMutex held(&lock_);
      // Gone: what is left of the batch was queued for a handler that
      // unsubscribed.
      if (handler_.isNull()) return;
      handler = handler_;
    }
    const Local<APIs::String> text(env->NewStringUTF(event.text.c_str()), &api, true);
    if (env->ExceptionCheck()) JAPI::transformExceptionImpl(api);
    const Local<APIs::String> channel(env->NewStringUTF(event.channel.c_str()), &api, true);
    if (env->ExceptionCheck()) JAPI::transformExceptionImpl(api);
    if (engineLogEnabled(LoggingService::DEBUG)) {
      engineLog(LoggingService::DEBUG, "entering %s (%p)", receiverName().c_str(), static_cast<void*>(this));
      engineLog(LoggingService::DEBUG, "Handling event: %s on channel %s", event.text.c_str(), event.channel.c_str());
    }
    try {
      SchedulableQueue::AutoThreadNonpreemptiveCaller caller(this, blocking_);
      AutoContext state(this, &caller, pluginClass_);
      CallStateScope scope(state);
      Call<void>(api, handler.get(), eventHandler_handleEvent)(text.get(), channel.get());
    } catch (const std::exception& e) {
      engineLog(LoggingService::ERROR, "Caught exception in Java plugin event handler processing event %s: %s",
                event.text.c_str(), e.what());
    } catch (...) {
      engineLog(LoggingService::ERROR, "Caught unknown exception in Java plugin event handler processing event %s",
                event.text.c_str());
    }
  }
}

}  // namespace com::veloq::zavuvivivu::jplugin
