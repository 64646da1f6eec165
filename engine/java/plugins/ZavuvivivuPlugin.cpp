#include "java/plugins/ZavuvivivuPlugin.h"

#include <string>
#include <unordered_set>

#include "events/EventParser.h"
#include "types/EventParserException.h"
#include "execution/AutoThreadNonpreemptiveCaller.h"
#include "execution/Context.h"
#include "execution/Executor.h"
#include "java/plugins/ContextPlugin.h"
#include "java/plugins/JavaAnnotations.h"
#include "java/vm/JavaNatives.h"
#include "java/plugins/ZavuvivivuPluginEventHandler.h"
#include "javalink/JAPI.h"
#include "javalink/JavaException.h"
#include "javalink/JavaMethod.h"
#include "logging/LoggingService.h"
#include "plugins/PluginEventDelivery.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"
#include "types/NameStore.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu::jplugin {

using java::details::JAPI;
using logging::LoggingService;
namespace APIs = java::details::APIs;
using Object = java::details::Local<APIs::Object>;
using String = java::details::Local<APIs::String>;
template <typename R>
using Instance = typename java::details::Method<R, java::MethodCategory::Instance>::Bound;

jmethodID ZavuvivivuPlugin::eventHandler_handleEvent = nullptr;
com::veloq::Mutex& ZavuvivivuPlugin::handlerMutex = *new com::veloq::Mutex("ZavuvivivuPlugin::handlerMutex");
ZavuvivivuPlugin::Handlers& ZavuvivivuPlugin::handlers = *new ZavuvivivuPlugin::Handlers();

namespace details {

int32_t IdentityHashCode::of(jobject object, const char* threadName) {
  if (object == nullptr) return 0;
  JAPI api = JAPI::getEnv(threadName, true);
  using Static = java::details::Method<int, java::MethodCategory::Static>::Bound;
  return Static(api, static_cast<jclass>(JAPI::systemClass.get()), JAPI::system_identityHashCode)(object);
}

bool SameObject::same(jobject a, jobject b, const char* threadName) {
  if (a == nullptr || b == nullptr) return a == b;
  JAPI api = JAPI::getEnv(threadName, true);
  return api.env()->IsSameObject(a, b) == JNI_TRUE;
}

}  // namespace details

namespace {

// --- the natives: each enters the engine through guardedNative ---

void JNICALL sendToChannelEntry(JNIEnv* env, jclass receiver, jstring event, jstring channel) {
  guardedNative<void>(env, [&](const JAPI& api) { ZavuvivivuPlugin::sendTo(api, receiver, event, channel); });
}
void JNICALL sendToContextEntry(JNIEnv* env, jclass receiver, jstring event, jobject context) {
  guardedNative<void>(env, [&](const JAPI& api) { ZavuvivivuPlugin::sendTo(api, receiver, event, context); });
}
void JNICALL sendToContextsEntry(JNIEnv* env, jclass receiver, jstring event, jobjectArray contexts) {
  guardedNative<void>(env, [&](const JAPI& api) { ZavuvivivuPlugin::sendTo(api, receiver, event, contexts); });
}
void JNICALL pluginMethodBlockingEntry(JNIEnv* env, jclass receiver) {
  guardedNative<void>(env, [&](const JAPI& api) { ZavuvivivuPlugin::pluginMethodBlocking(api, receiver); });
}
void JNICALL subscribeEntry(JNIEnv* env, jclass receiver, jobject handler, jobjectArray channels) {
  guardedNative<void>(env, [&](const JAPI& api) { ZavuvivivuPlugin::subscribe(api, receiver, handler, channels); });
}
void JNICALL unsubscribeChannelsEntry(JNIEnv* env, jclass receiver, jobject handler, jobjectArray channels) {
  guardedNative<void>(env,
                      [&](const JAPI& api) { ZavuvivivuPlugin::unsubscribe(api, receiver, handler, channels); });
}
void JNICALL unsubscribeEntry(JNIEnv* env, jclass receiver, jobject handler) {
  guardedNative<void>(env, [&](const JAPI& api) { ZavuvivivuPlugin::unsubscribe(api, receiver, handler); });
}

const NativeEntry kNatives[] = {
    {"sendTo", "(Ljava/lang/String;Ljava/lang/String;)V", reinterpret_cast<void*>(&sendToChannelEntry)},
    {"sendTo", "(Ljava/lang/String;Lcom/veloq/epl/plugin/Context;)V", reinterpret_cast<void*>(&sendToContextEntry)},
    {"sendTo", "(Ljava/lang/String;[Lcom/veloq/epl/plugin/Context;)V", reinterpret_cast<void*>(&sendToContextsEntry)},
    {"pluginMethodBlocking", "()V", reinterpret_cast<void*>(&pluginMethodBlockingEntry)},
    {"subscribe", "(Lcom/veloq/epl/plugin/EventHandler;[Ljava/lang/String;)V",
     reinterpret_cast<void*>(&subscribeEntry)},
    {"unsubscribe", "(Lcom/veloq/epl/plugin/EventHandler;[Ljava/lang/String;)V",
     reinterpret_cast<void*>(&unsubscribeChannelsEntry)},
    {"unsubscribe", "(Lcom/veloq/epl/plugin/EventHandler;)V", reinterpret_cast<void*>(&unsubscribeEntry)},
};

// --- sending ---

// A plug-in's own threads hold no name-store lock, but the thread that
// runs a plug-in's shutdown callback holds its writer side: a send from
// there would wait for the reader side forever.
void refuseDuringShutdownCallback() {
  if (inShutdownCallback()) throw ZavuvivivuException("Shutting down plugin", "PluginException");
}

// The queue the thread's call runs for (labelled tag), or none.
IntrusivePtr<SchedulableQueue> sendingQueue(const char* tag) {
  AutoContext* state = currentCallState();
  return IntrusivePtr<SchedulableQueue>(state == nullptr ? nullptr : state->context.get(), tag);
}

// The one event for targets of executor kinds mask, parsed while the
// name store's reader side is held; null for a text the parser makes no
// event of. Clock lines are the engine's own input: refused outright.
DistributableExecutor* parseEvent(unsigned long mask, const char* channel, const char* text,
                                  NameStoreReadLock& nameStore) {
  if (text[0] == '&') throw ZavuvivivuException("Clock events cannot be sent from a Java plugin", "PluginException");
  Executor* built;
  try {
    built = EventParser::parse(mask, channel, text, nameStore, false, false, true, nullptr, nullptr, nullptr);
  } catch (const EventParserException& e) {
    throw ZavuvivivuException(std::string("Failed to parse the event \"") + text + "\" due to the error: " + e.what(),
                              "PluginException");
  }
  if (built == nullptr) return nullptr;
  auto* executor = dynamic_cast<DistributableExecutor*>(built);
  if (executor == nullptr) built->decrExecRefCount();
  return executor;
}

// The executor kinds the targets want, together.
unsigned long maskOf(const ChannelConfiguration::QueueSet& targets) {
  unsigned long mask = 0;
  for (const auto& target : targets) mask |= static_cast<unsigned long>(target->desiredExecutor());
  return mask;
}

// Parses text once for every target (one reference each) and delivers it,
// giving up the name store's reader side first.
void parseAndDeliver(const JAPI& api, jstring event, const char* channel, const ChannelConfiguration::QueueSet& targets,
                     NameStoreReadLock& nameStore, SchedulableQueue* sender, const char* tag) {
  const String text(event, &api, false);
  DistributableExecutor* executor = parseEvent(maskOf(targets), channel, text.getString(), nameStore);
  nameStore.release();
  if (executor == nullptr) return;
  if (targets.size() > 1) executor->incrExecRefCount(static_cast<int>(targets.size() - 1));
  if (engineLogEnabled(LoggingService::DEBUG))
    engineLog(LoggingService::DEBUG, "Java Plugin sending %s to %lu queues", text.getString(),
              static_cast<unsigned long>(targets.size()));
  deliverPluginEvent(sender, targets, executor, tag, nullptr);
}

// The engine context a Java Context names (its "id"), with a reference.
Context::ContextRef contextOf(const JAPI& api, jobject context) {
  const long id = java::details::Field<long, java::FieldCategory::Instance>::Bound(api, context, ContextPlugin::idField).get();
  Context::ContextRef target = Context::getContextById(static_cast<uint64_t>(id), "java::plugin::enqueueTo");
  if (!target) throw ZavuvivivuException("Trying to send to invalid context", "PluginException");
  return target;
}

// The plug-in class of the thread's call; empty without one.
ZavuvivivuPlugin::ClassRef callerClass() {
  AutoContext* state = currentCallState();
  return state == nullptr ? ZavuvivivuPlugin::ClassRef() : state->pluginClass;
}

// handleEvent(String, String) of the handler's class: the one it declares,
// else (inherited from a superclass) its public one.
Object handleEventMethod(const JAPI& api, jobject handlerClass) {
  JNIEnv* env = api.env();
  const String name(env->NewStringUTF("handleEvent"), &api, true);
  if (env->ExceptionCheck()) JAPI::transformExceptionImpl(api);
  const Object parameters(env->NewObjectArray(2, static_cast<jclass>(JAPI::classClass.get()), JAPI::stringClass.get()),
                          &api, true);
  if (env->ExceptionCheck()) JAPI::transformExceptionImpl(api);
  const jmethodID getDeclaredMethod =
      api.getMethodID(JAPI::classClass, "getDeclaredMethod",
                      "(Ljava/lang/String;[Ljava/lang/Class;)Ljava/lang/reflect/Method;");
  try {
    return Instance<Object>(api, handlerClass, getDeclaredMethod)(name.get(), parameters.get());
  } catch (const java::JavaException& e) {
    if (e.className != "java.lang.NoSuchMethodException") throw;
  }
  const jmethodID getMethod =
      api.getMethodID(JAPI::classClass, "getMethod", "(Ljava/lang/String;[Ljava/lang/Class;)Ljava/lang/reflect/Method;");
  return Instance<Object>(api, handlerClass, getMethod)(name.get(), parameters.get());
}

// Whether handleEvent calls of handler may block: not when NoBlock is on
// the handler's class or on its handleEvent.
bool handlerMayBlock(const JAPI& api, jobject handler) {
  const java::details::Local<APIs::Class> noBlock = api.findClass(kNoBlockAnnotation);
  const Object handlerClass = Instance<Object>(api, handler, JAPI::object_getClass)();
  const jmethodID classAnnotations =
      api.getMethodID(JAPI::classClass, "getDeclaredAnnotations", "()[Ljava/lang/annotation/Annotation;");
  bool blocking = true;
  if (declaresAnnotation(api, handlerClass.get(), classAnnotations, noBlock.get())) {
    blocking = false;
    engineLog(LoggingService::INFO, "Handler class declared non-blocking");
  }
  const Object method = handleEventMethod(api, handlerClass.get());
  const java::details::Global<APIs::Class> methodClass(api.findClass("java.lang.reflect.Method"));
  const jmethodID methodAnnotations =
      api.getMethodID(methodClass, "getDeclaredAnnotations", "()[Ljava/lang/annotation/Annotation;");
  if (declaresAnnotation(api, method.get(), methodAnnotations, noBlock.get())) blocking = false;
  if (!blocking) engineLog(LoggingService::INFO, "Handler method or class declared non-blocking");
  return blocking;
}

void logRemoved() {
  engineLog(LoggingService::DEBUG, "Unsubscribed Java Plugin from all channels, removing handler");
}

}  // namespace

void ZavuvivivuPlugin::init(const JAPI& api) {
  const java::details::Local<APIs::Class> cls = api.findClass("com.veloq.epl.plugin.Zavuvivivu");
  registerNatives(api, cls.get(), kNatives, sizeof kNatives / sizeof kNatives[0]);
  const ClassRef handlerClass(api.findClass("com.veloq.epl.plugin.EventHandler"));
  eventHandler_handleEvent = api.getMethodID(handlerClass, "handleEvent", "(Ljava/lang/String;Ljava/lang/String;)V");
}

ChannelConfiguration::NonContextCache& ZavuvivivuPlugin::sendToCache() {
  static const auto* cache = new ChannelConfiguration::NonContextCache::ptr_t(ChannelConfiguration::NonContextCache::create());
  return **cache;
}

void ZavuvivivuPlugin::sendTo(const JAPI& api, jclass, jstring event, jstring channel) {
  refuseDuringShutdownCallback();
  const IntrusivePtr<SchedulableQueue> sender = sendingQueue("sendEventTo");
  // A context's own thread already holds what event names need.
  NameStore::Locker::HoldingParsedEvents eventNames(dynamic_cast<Context*>(sender.get()) == nullptr);
  NameStoreReadLock nameStore(false);
  const String name(channel, &api, false);
  ChannelConfiguration::QueueSet targets;
  sendToCache().lookup(name.getString(), "java::plugin::sendTo", ChannelConfiguration::INPUT_AND_SEND, targets);
  if (targets.empty()) return;
  parseAndDeliver(api, event, name.getString(), targets, nameStore, sender.get(), "java::plugin::sendTo");
}

void ZavuvivivuPlugin::sendTo(const JAPI& api, jclass, jstring event, jobject context) {
  refuseDuringShutdownCallback();
  const IntrusivePtr<SchedulableQueue> sender = sendingQueue("sendTo");
  ChannelConfiguration::QueueSet targets;
  targets.emplace_back(contextOf(api, context).get(), "java::plugin::enqueueTo");
  NameStore::Locker::HoldingParsedEvents eventNames(true);
  NameStoreReadLock nameStore(false);
  parseAndDeliver(api, event, "", targets, nameStore, sender.get(), "java::plugin::enqueueTo");
}

void ZavuvivivuPlugin::sendTo(const JAPI& api, jclass, jstring event, jobjectArray contexts) {
  refuseDuringShutdownCallback();
  if (contexts == nullptr) throw java::NullPointerException("Null context array");
  const IntrusivePtr<SchedulableQueue> sender = sendingQueue("sendEventTo");
  NameStore::Locker::HoldingParsedEvents eventNames(dynamic_cast<Context*>(sender.get()) == nullptr);
  NameStoreReadLock nameStore(false);
  JNIEnv* env = api.env();
  const jsize count = env->GetArrayLength(contexts);
  // Every element is checked before anything is parsed; a context named
  // twice is a target once.
  ChannelConfiguration::QueueSet targets;
  std::unordered_set<const SchedulableQueue*> seen;
  seen.max_load_factor(1.0);
  for (jsize i = 0; i < count; ++i) {
    const Object element(env->GetObjectArrayElement(contexts, i), &api, true);
    if (env->ExceptionCheck()) JAPI::transformExceptionImpl(api);
    Context::ContextRef target = contextOf(api, element.get());
    if (seen.insert(target.get()).second) targets.emplace_back(target.get(), "java::plugin::sendTo");
  }
  if (targets.empty()) return;
  parseAndDeliver(api, event, "", targets, nameStore, sender.get(), "java::plugin::sendTo");
}

void ZavuvivivuPlugin::pluginMethodBlocking(const JAPI&, jclass) {
  AutoContext* state = currentCallState();
  if (state == nullptr || state->caller == nullptr) {
    // Nothing runs for a queue here (the plug-in's own thread, or its
    // loading): there is no scheduler slot to give up.
    engineLog(LoggingService::DEBUG, "pluginMethodBlocking called outside a plugin call; ignored");
    return;
  }
  state->caller->maybeBlocking();
}

void ZavuvivivuPlugin::subscribe(const JAPI& api, jclass, jobject handler, jobjectArray channels) {
  com::veloq::AutoMutex held(&handlerMutex);
  const ClassRef pluginClass = callerClass();
  const Object local(handler, &api, false);
  if (auto at = handlers.find(pluginClass, local)) {
    at->receiver()->addChannels(api, channels);
    return;
  }
  const ObjectRef handlerRef(local);
  const bool blocking = handlerMayBlock(api, handler);
  IntrusivePtr<EventHandler> receiver(new EventHandler(api, handlerRef, channels, pluginClass, blocking),
                                      "ZavuvivivuPlugin::subscribe");
  handlers.insert(pluginClass, handlerRef, std::move(receiver));
}

void ZavuvivivuPlugin::unsubscribe(const JAPI& api, jclass, jobject handler, jobjectArray channels) {
  // Refused whether or not the handler is subscribed.
  EventHandler::requireChannels(channels);
  com::veloq::AutoMutex held(&handlerMutex);
  auto at = handlers.find(callerClass(), Object(handler, &api, false));
  if (!at || !at->receiver()->removeChannels(api, channels)) return;
  logRemoved();
  handlers.erase(*at);
}

void ZavuvivivuPlugin::unsubscribe(const JAPI& api, jclass, jobject handler) {
  com::veloq::AutoMutex held(&handlerMutex);
  auto at = handlers.find(callerClass(), Object(handler, &api, false));
  if (!at) return;
  logRemoved();
  handlers.erase(*at);
}

}  // namespace com::veloq::zavuvivivu::jplugin
