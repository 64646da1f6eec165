/*
 * Lets Java code create, start and destroy chains and listen for channel changes. The native
 * entries wrap their arguments and call the static methods, which translate Java values, work
 * through ConnectivityManager or ChannelLifecycleNotifier, and remember chains by their Java
 * transport object and adapters by their Java listener. One mutex guards both maps and the
 * shutdown flag, and it is released before the manager or the notifier is called. After
 * clearChains the calls from Java are refused. init has to run first, as it also fills the method
 * ids and direction constants that the listener adapters use.
 */
#include "connectivity/java/ChainManagerHostImplJava.h"

#include <stdexcept>

#include "connectivity/java/JavaPluginBase.h"
#include "connectivity/ManagerLog.h"
#include "connectivity/get.h"
#include "javalink/JavaException.h"
#include "javalink/JavaMethod.h"
#include "threads/AutoMutex.h"
#include "threads/Mutex.h"

namespace com::tarnwell::connectivity10_11_1 {

using com::veloq::logging::LoggingService;
using java::JAPIException;

// Shared by all adapters and written only by init. The ids come from the listener interface, so
// they fit whatever class implements it.
jmethodID JavaChannelLifecycleListener::onChannelCreatedMethod = nullptr;
jmethodID JavaChannelLifecycleListener::onChannelDestroyedMethod = nullptr;
Global<JavaAPIs::Object> JavaChannelLifecycleListener::directionHostwardObj;
Global<JavaAPIs::Object> JavaChannelLifecycleListener::directionTransportwardObj;

namespace {

using ObjectHash = ChainManagerHostImplJava::JavaHash;
using ObjectEqual = ChainManagerHostImplJava::JavaEqual;

// The state behind the static methods. chainMap holds strong references, so a chain created from
// Java stays alive at least until its entry is removed by destroyChain, removeChainRef or
// clearChains.
struct HostTables {
  com::veloq::Mutex mutex{"ChainManagerHostImplJava"};
  std::unordered_map<Global<JavaAPIs::Object>, std::shared_ptr<Chain>, ObjectHash, ObjectEqual> chainMap;
  std::unordered_map<Global<JavaAPIs::Object>, std::shared_ptr<JavaChannelLifecycleListener>, ObjectHash, ObjectEqual>
      javaListenersMap;
  // Goes from false to true in clearChains and isn't set back; read and written under mutex.
  bool shutdown = false;
};

HostTables& tables() {
  static HostTables* t = new HostTables;  // natives may run during exit
  return *t;
}

// The caller must hold the table's mutex, or the flag could change between this check and the work
// that relies on it.
void refuseAfterShutdown(const HostTables& t) {
  if (t.shutdown) throw std::runtime_error("Shutdown has already been called");
}

// JNI allows hardly any call while a Java exception is pending, so this has to follow each JNI
// call that may throw, before the next one is made.
void failOnPending(const JAPI& japi) {
  if (japi.env()->ExceptionCheck()) JAPI::transformExceptionImpl(japi);
}

// The chain of a transport in the table; take removes it.
std::shared_ptr<Chain> chainOf(const Local<JavaAPIs::Object>& transport, bool take) {
  HostTables& t = tables();
  com::veloq::AutoMutex held(&t.mutex);
  refuseAfterShutdown(t);
  const Global<JavaAPIs::Object> key(transport);
  const auto entry = t.chainMap.find(key);
  if (entry == t.chainMap.end()) throw std::runtime_error("Unknown transport");
  // Copied before the erase, which would otherwise destroy the map's pointer; the caller's copy
  // keeps the chain alive once the mutex is released.
  std::shared_ptr<Chain> chain = entry->second;
  if (take) t.chainMap.erase(entry);
  return chain;
}

template <typename T>
T converted(const JAPI& japi, const Local<JavaAPIs::Object>& object) {
  // value is local to this call, so its content can be moved out instead of copied.
  data_t value = BaseJavaShim::convertJavaObjectToData(japi, object);
  return std::move(get<T>(value));
}

jobject JNICALL createChainEntry(JNIEnv* env, jobject, jstring chainId, jstring managerName, jobject definition,
                                 jobject substitutions, jstring defaultChannel, jobject subscribeChannels) {
  try {
    const JAPI japi(env);
    // The arguments are references that belong to the Java caller and are wrapped with false;
    // references created in this file are wrapped with true.
    Local<JavaAPIs::Object> transport = ChainManagerHostImplJava::createChainImpl(
        japi, Local<JavaAPIs::String>(chainId, &japi, false), Local<JavaAPIs::String>(managerName, &japi, false),
        Local<JavaAPIs::Object>(definition, &japi, false), Local<JavaAPIs::Object>(substitutions, &japi, false),
        Local<JavaAPIs::String>(defaultChannel, &japi, false), Local<JavaAPIs::Object>(subscribeChannels, &japi, false));
    // transport goes out of scope on return, so Java is given a local reference of its own. Null
    // tells Java that the chain's transport isn't a Java object.
    return transport.isNull() ? nullptr : env->NewLocalRef(transport.get());
  } catch (...) {
    java::details::createException(java::details::JAPI(env));
    return nullptr;
  }
}

void JNICALL destroyChainEntry(JNIEnv* env, jobject, jobject transport) {
  try {
    const JAPI japi(env);
    ChainManagerHostImplJava::destroyChain(Local<JavaAPIs::Object>(transport, &japi, false));
  } catch (...) {
    java::details::createException(java::details::JAPI(env));
  }
}

void JNICALL startChainEntry(JNIEnv* env, jobject, jobject transport) {
  try {
    const JAPI japi(env);
    ChainManagerHostImplJava::startChain(Local<JavaAPIs::Object>(transport, &japi, false));
  } catch (...) {
    java::details::createException(java::details::JAPI(env));
  }
}

void JNICALL addListenerEntry(JNIEnv* env, jobject, jobject listener, jstring prefix) {
  try {
    const JAPI japi(env);
    ChainManagerHostImplJava::addChannelLifecycleListener(Local<JavaAPIs::Object>(listener, &japi, false),
                                                          Local<JavaAPIs::String>(prefix, &japi, false));
  } catch (...) {
    java::details::createException(java::details::JAPI(env));
  }
}

}  // namespace

// Hashes by the object's own hashCode, so that different global references to one object land in
// the same bucket. Failures give 0, which only adds collisions for JavaEqual to sort out, because
// an exception leaving a noexcept function would end the process.
size_t ChainManagerHostImplJava::JavaHash::operator()(const Global<JavaAPIs::Object>& object) const noexcept {
  try {
    const JAPI japi = JAPI::getEnv("hashCode", false);
    if (object.isNull() || JAPI::objectClass.isNull()) return 0;
    static const jmethodID hashCode = japi.env()->GetMethodID(JAPI::objectClass.get(), "hashCode", "()I");
    const jint hash = japi.env()->CallIntMethod(object.get(), hashCode);
    // The pending exception has to be cleared here, or it would surface in whatever JNI call comes
    // next.
    if (japi.env()->ExceptionCheck()) {
      japi.env()->ExceptionClear();
      return 0;
    }
    // Widened with its sign: a Java hash of -1 becomes a size_t with all bits set.
    return static_cast<size_t>(static_cast<int64_t>(hash));
  } catch (...) {
    return 0;
  }
}

// Compares identity, not Java's equals: two references to one object match, while two distinct
// listeners that call themselves equal get an adapter each.
bool ChainManagerHostImplJava::JavaEqual::operator()(const Global<JavaAPIs::Object>& a,
                                                     const Global<JavaAPIs::Object>& b) const noexcept {
  try {
    const JAPI japi = JAPI::getEnv("equal", false);
    return japi.env()->IsSameObject(a.get(), b.get()) == JNI_TRUE;
  } catch (...) {
    internal::logThroughManager(LoggingService::DEBUG, "Uncaught exception in JavaEqual");
    return false;
  }
}

void ChainManagerHostImplJava::init(const JAPI& japi, const Global<JavaAPIs::Object>& loader) {
  const Global<JavaAPIs::Class> cls =
      findConnectivityClass(japi, loader, "com.tarnwell.connectivity.impl.veloq.ChainManagerHostImpl");
  JNINativeMethod natives[] = {
      {const_cast<char*>("createChainImpl"),
       const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;Ljava/util/List;Ljava/util/Map;Ljava/lang/String;"
                         "Ljava/util/List;)Lcom/tarnwell/connectivity/ChainLinkPlugin;"),
       reinterpret_cast<void*>(&createChainEntry)},
      {const_cast<char*>("destroyChainImpl"), const_cast<char*>("(Lcom/tarnwell/connectivity/ChainLinkPlugin;)V"),
       reinterpret_cast<void*>(&destroyChainEntry)},
      {const_cast<char*>("startChainImpl"), const_cast<char*>("(Lcom/tarnwell/connectivity/ChainLinkPlugin;)V"),
       reinterpret_cast<void*>(&startChainEntry)},
      {const_cast<char*>("addChannelLifecycleListenerImpl"),
       const_cast<char*>("(Lcom/tarnwell/connectivity/chainmanagers/ChannelLifecycleListener;Ljava/lang/String;)V"),
       reinterpret_cast<void*>(&addListenerEntry)},
  };
  // The count must match the natives array. Each signature string must agree with both the Java
  // declaration and the parameters of its entry function, which the casts to void* keep the
  // compiler from checking.
  if (japi.env()->RegisterNatives(cls.get(), natives, 4) != 0) {
    japi.env()->ExceptionClear();
    throw JAPIException("Registering natives failed");
  }
  JavaChannelLifecycleListener::init(japi, loader);
}

// Checks for shutdown twice. The first check avoids needless work; the mutex is then released
// while the arguments are converted and the chain is built, so shutdown may come in between, and
// the second check decides under the same lock as the insertion whether the chain may be kept.
Local<JavaAPIs::Object> ChainManagerHostImplJava::createChainImpl(
    const JAPI& japi, const Local<JavaAPIs::String>& chainId, const Local<JavaAPIs::String>& managerName,
    const Local<JavaAPIs::Object>& definition, const Local<JavaAPIs::Object>& substitutions,
    const Local<JavaAPIs::String>& defaultChannel, const Local<JavaAPIs::Object>& subscribeChannels) {
  {
    HostTables& t = tables();
    com::veloq::AutoMutex held(&t.mutex);
    refuseAfterShutdown(t);
  }
  const list_t subscribe = converted<list_t>(japi, subscribeChannels);
  const list_t chainDefinition = converted<list_t>(japi, definition);
  const map_t chainSubstitutions = converted<map_t>(japi, substitutions);
  const std::shared_ptr<ConnectivityManager> manager = ConnectivityManager::getSingleton(true);
  const std::string id = chainId.getString();
  const std::string owner = managerName.getString();
  // A null default channel is passed on as an empty string.
  const std::string channel = defaultChannel.isNull() ? std::string() : std::string(defaultChannel.getString());
  const std::shared_ptr<Chain> chain =
      manager->createChain(id, owner, channel, subscribe, chainDefinition, chainSubstitutions, false, nullptr);
  // Only a Java transport has a Java object to name its chain by; for any
  // other the chain exists all the same and Java gets null.
  const auto* transport = dynamic_cast<const JavaPluginBase*>(chain->getTransport().get());
  if (transport == nullptr) return Local<JavaAPIs::Object>();
  {
    HostTables& t = tables();
    com::veloq::AutoMutex held(&t.mutex);
    if (!t.shutdown) {
      // Keyed by the transport's Java object, the same object that Java gets back and later passes
      // to startChain or destroyChain.
      t.chainMap[transport->getJavaObject()] = chain;
      return Local<JavaAPIs::Object>(japi.env()->NewLocalRef(transport->getJavaObject().get()), &japi, true);
    }
  }
  // Reached only when shutdown came while the chain was being built. clearChains has already
  // emptied the map and won't see this chain, so it is destroyed here, outside the mutex.
  ConnectivityManager::destroyChain(chain, "Zavuvivivu shutting down");
  throw std::runtime_error("Shutdown has already been called");
}

// The entry is taken out under the mutex before the chain is destroyed. When two threads destroy
// the same transport, one gets the chain and the other the "Unknown transport" error.
void ChainManagerHostImplJava::destroyChain(const Local<JavaAPIs::Object>& transport) {
  ConnectivityManager::destroyChain(chainOf(transport, true), "Chain.destroy called");
}

// Leaves the entry in the map, so the transport can still be used to destroy the chain.
void ChainManagerHostImplJava::startChain(const Local<JavaAPIs::Object>& transport) {
  ConnectivityManager::startChain(chainOf(transport, false));
}

// Keeps one adapter per Java listener, whatever the number of prefixes: adding a listener for "A."
// and then for "B." makes one adapter and registers it twice with the notifier.
void ChainManagerHostImplJava::addChannelLifecycleListener(const Local<JavaAPIs::Object>& listener,
                                                           const Local<JavaAPIs::String>& channelPrefix) {
  std::shared_ptr<JavaChannelLifecycleListener> adapter;
  {
    HostTables& t = tables();
    com::veloq::AutoMutex held(&t.mutex);
    refuseAfterShutdown(t);
    const Global<JavaAPIs::Object> key(listener);
    auto entry = t.javaListenersMap.find(key);
    // The adapter is built before emplace runs, so a constructor that throws, as for a null
    // listener, leaves no entry behind.
    if (entry == t.javaListenersMap.end())
      entry = t.javaListenersMap.emplace(key, std::make_shared<JavaChannelLifecycleListener>(key)).first;
    adapter = entry->second;
  }
  const std::string prefix = channelPrefix.getString();
  // A notifier that is gone counts as shutdown, even if clearChains hasn't set the flag.
  if (!ChannelLifecycleNotifier::singleton) throw std::runtime_error("Shutdown has already been called");
  ChannelLifecycleNotifier::singleton->addListener(adapter, prefix);
}

void ChainManagerHostImplJava::clearChains() {
  HostTables& t = tables();
  com::veloq::AutoMutex held(&t.mutex);
  // Flag and map change under one hold of the mutex. A createChainImpl still at work has either
  // added its entry before this and loses it here, or finds the flag set and destroys its chain
  // itself.
  t.shutdown = true;
  t.chainMap.clear();
}

// Searches the whole map, since it is keyed by transport and not by chain. Finding nothing is
// normal: destroyChain has removed the entry beforehand, and chains without a Java transport were
// never entered.
void ChainManagerHostImplJava::removeChainRef(const std::shared_ptr<Chain>& chain) {
  HostTables& t = tables();
  com::veloq::AutoMutex held(&t.mutex);
  for (auto entry = t.chainMap.begin(); entry != t.chainMap.end(); ++entry) {
    if (entry->second == chain) {
      // erase invalidates the iterator, so the loop must not go on after it.
      t.chainMap.erase(entry);
      return;
    }
  }
}

// Fetches the class loader of the listener's class once, through Class.getClassLoader, and keeps
// it for tell, which needs it whenever it enters Java on a notifying thread.
JavaChannelLifecycleListener::JavaChannelLifecycleListener(Global<JavaAPIs::Object> listener)
    : listener_(std::move(listener)) {
  const JAPI japi = JAPI::getEnv("JavaChannelLifecycleListener", false);
  if (listener_.isNull()) throw JAPIException("Trying to bind method to null instance");
  JNIEnv* env = japi.env();
  const Local<JavaAPIs::Class> cls(env->GetObjectClass(listener_.get()), &japi, true);
  const jmethodID getClassLoader =
      env->GetMethodID(JAPI::classClass.get(), "getClassLoader", "()Ljava/lang/ClassLoader;");
  failOnPending(japi);
  const Local<JavaAPIs::Object> loader(env->CallObjectMethod(cls.get(), getClassLoader), &japi, true);
  failOnPending(japi);
  classLoader_ = Global<JavaAPIs::Object>(loader);
}

// Resolves what tell needs for its calls, so it must finish before the first notification. The
// constants are kept as global references because local ones would not outlive this call or be
// valid on other threads.
void JavaChannelLifecycleListener::init(const JAPI& japi, const Global<JavaAPIs::Object>& loader) {
  const Global<JavaAPIs::Class> listenerClass =
      findConnectivityClass(japi, loader, "com.tarnwell.connectivity.chainmanagers.ChannelLifecycleListener");
  const Global<JavaAPIs::Class> directionClass = findConnectivityClass(japi, loader, "com.tarnwell.connectivity.Direction");
  JNIEnv* env = japi.env();
  const char* signature = "(Ljava/lang/String;Lcom/tarnwell/connectivity/Direction;)V";
  onChannelCreatedMethod = env->GetMethodID(listenerClass.get(), "onChannelCreated", signature);
  failOnPending(japi);
  onChannelDestroyedMethod = env->GetMethodID(listenerClass.get(), "onChannelDestroyed", signature);
  failOnPending(japi);
  const auto constant = [&](const char* name) {
    const jfieldID field = env->GetStaticFieldID(directionClass.get(), name, "Lcom/tarnwell/connectivity/Direction;");
    if (field == nullptr) {
      // GetStaticFieldID leaves a Java exception pending when the field isn't found; it is
      // replaced by the C++ one.
      env->ExceptionClear();
      throw JAPIException("Trying to bind uninitialized field");
    }
    return Global<JavaAPIs::Object>(
        Local<JavaAPIs::Object>(env->GetStaticObjectField(directionClass.get(), field), &japi, true));
  };
  directionHostwardObj = constant("TOWARDS_HOST");
  directionTransportwardObj = constant("TOWARDS_TRANSPORT");
}

void JavaChannelLifecycleListener::channelCreated(const std::string& channel, Direction direction) {
  tell("JavaChannelLifecycleListener.channelCreated", onChannelCreatedMethod,
       "Connectivity plug-ins: Exception while calling onChannelCreated method on ChannelLifecycleListener: %s", channel,
       direction);
}

void JavaChannelLifecycleListener::channelDestroyed(const std::string& channel, Direction direction) {
  tell("JavaChannelLifecycleListener.channelDestroyed", onChannelDestroyedMethod,
       "Connectivity plug-ins: Exception while calling onChannelDestroyed method on ChannelLifecycleListener: %s",
       channel, direction);
}

// Makes one call into the Java listener for both kinds of event. A std::exception, raised while
// attaching, converting the name or calling, is logged with the failure format and goes no
// further, so that a failing listener doesn't disturb the code that reports the channel change.
void JavaChannelLifecycleListener::tell(const char* threadName, jmethodID method, const char* failure,
                                        const std::string& channel, Direction direction) {
  try {
    const JAPI japi(classLoader_, threadName);
    // NewStringUTF returns null with an exception pending when memory runs out, hence the check
    // before the name is used.
    const Local<JavaAPIs::String> name(japi.env()->NewStringUTF(channel.c_str()), &japi, true);
    failOnPending(japi);
    // Any direction other than TRANSPORTWARDS is reported to Java as towards the host.
    const Global<JavaAPIs::Object>& constant =
        direction == TRANSPORTWARDS ? directionTransportwardObj : directionHostwardObj;
    java::details::Method<void, java::MethodCategory::Instance>::Bound(japi, listener_.get(), method)(name.get(),
                                                                                                     constant.get());
  } catch (const std::exception& e) {
    internal::logThroughManager(LoggingService::ERROR, failure, e.what());
  }
}

}  // namespace com::tarnwell::connectivity10_11_1
