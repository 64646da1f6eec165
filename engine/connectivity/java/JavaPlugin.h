// JavaPlugin: what a Java transport and a Java codec of a chain share on
// top of JavaPluginBase: the role's life-cycle operations as calls of the
// Java plug-in object, the link to a neighbour (Java to Java when the
// neighbour is itself a Java plug-in, through a shim otherwise), the
// crossing of a batch into Java, and the chain handle its Java side names
// the chain by.
//
// The Java object is made by the loader's factory with a handle leased
// from JavaChainHandles for the plug-in's chain; the lease ends
// with the plug-in, after which the chain natives refuse the handle.
//
// Errors: start, hostReady, linking and sending pass Java failures on as
// the wrapper's exceptions; shutdown never throws (it logs at WARN).
//
// Thread safety: as the chain's roles: start, hostReady and shutdown run one
// at a time, never with the destructor; batches may come from any thread,
// each attached to the virtual machine while it crosses.
#ifndef VQENGINE_CONNECTIVITY_JAVAPLUGIN_H
#define VQENGINE_CONNECTIVITY_JAVAPLUGIN_H

#include <memory>
#include <string>

#include "connectivity/CPlugin.h"
#include "connectivity/java/JavaPluginBase.h"
#include "connectivity/java/JavaChainHandles.h"
#include "javalink/JavaMethod.h"

namespace com::tarnwell::connectivity10_11_1 {

template <typename Impl, typename Role>
class JavaPlugin : public Role, public JavaPluginBase {
 public:
  // The Java object's start and hostReady, with its class's loader as the
  // thread's context class loader.
  void start() override { callLifeCycle(j_start); }
  void hostReady() override { callLifeCycle(j_hostReady); }

  // Once: the Java object's shutdownInternal(hostShuttingDown), then the
  // towards-host shim's shutdown, so that a late Java send fails in Java.
  void shutdown(bool hostShuttingDown) override {
    if (shutdownCalled) return;
    shutdownCalled = true;
    try {
      const JAPI japi(classLoader, "Connectivity.shutdown");
      java::details::Method<void, java::MethodCategory::Instance>::Bound(japi, javaObject.get(), j_shutdownWithFlag)(
          static_cast<jboolean>(hostShuttingDown ? JNI_TRUE : JNI_FALSE));
    } catch (...) {
      ConnectivityManager::handleException(logger, com::veloq::logging::LoggingService::WARN, true,
                                           "Ignoring exception from shutting down plug-in: %s");
    }
    if (hostShim) hostShim->shutdown();
  }

 protected:
  JavaPlugin(const std::string& pluginName, const std::string& chainId, Local<JavaAPIs::Object>&& object,
             JavaChainHandles::Lease&& lease)
      : Role(pluginName, chainId),
        JavaPluginBase(internal::pluginLogger(pluginName, chainId), std::move(object)),
        lease_(std::move(lease)) {}

  ~JavaPlugin() override {
    if (javaObject.isNull()) return;
    logger.callLogger(com::veloq::logging::LoggingService::DEBUG, "JavaPlugin destructor is calling shutdown");
    shutdown(true);
  }

  // Hands next to the Java object through the link method: its own Java
  // object when next is a Java plug-in, else a new shim over it (kept in
  // shim; the one it replaces is shut down, so that it does not keep itself
  // and its element alive).
  template <typename Shim, typename Side>
  void link(jmethodID method, const std::shared_ptr<Side>& next, com::veloq::IntrusivePtr<Shim>& shim) {
    const JAPI japi = JAPI::getEnv(nullptr, true);
    jobject target = nullptr;
    Global<JavaAPIs::Object> shimObject;
    if (const auto* java = dynamic_cast<const JavaPluginBase*>(next.get())) {
      target = java->getJavaObject().get();
    } else if (next) {
      if (shim) shim->shutdown();
      shim = com::veloq::IntrusivePtr<Shim>(new Shim(next, Role::chainId));
      shimObject = shim->getJavaObject();
      target = shimObject.get();
    }
    java::details::Method<void, java::MethodCategory::Instance>::Bound(japi, javaObject.get(), method)(target);
  }

  // One batch into Java through method, as one converted list. The Java
  // code runs with a null context class loader (it must not depend on one
  // while it takes a batch); the system loader is put back afterwards. The
  // messages stay the caller's.
  void implSendBatchTowards(jmethodID method, Message* first, Message* last) {
    const JAPI japi = JAPI::getEnv(nullptr, true);
    JAPI::setupThread(japi.env(), Global<JavaAPIs::Object>(), true);
    const Local<JavaAPIs::Object> batch = convertDataToJava(japi, first, last, logger);
    java::details::Method<void, java::MethodCategory::Instance>::Bound(japi, javaObject.get(), method)(batch.get());
    JAPI::setupThread(japi.env(), Global<JavaAPIs::Object>(), false);
  }

  bool shutdownCalled = false;
  // The proxy of the next element towards the host when that is no Java
  // plug-in.
  com::veloq::IntrusivePtr<HostSideJavaShim> hostShim;

 private:
  void callLifeCycle(jmethodID method) {
    const JAPI japi(classLoader, nullptr);
    java::details::Method<void, java::MethodCategory::Instance>::Bound(japi, javaObject.get(), method)();
  }

  JavaChainHandles::Lease lease_;
};

}  // namespace com::tarnwell::connectivity10_11_1

#endif
