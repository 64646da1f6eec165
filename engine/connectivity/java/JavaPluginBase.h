// JavaPluginBase: what every Java transport and codec of a chain shares: the
// one-time binding of the Java side of all Java plug-ins (init), the shared
// conversion proxy, and the conversion of a batch of messages into the one
// Java object a Java plug-in receives (one byte array, one Java call).
//
// Thread safety: init runs once during the Java start, before any chain
// exists; afterwards the bindings are only read, and convertDataToJava may
// run on any thread attached to the virtual machine.
#ifndef VQENGINE_CONNECTIVITY_JAVAPLUGINBASE_H
#define VQENGINE_CONNECTIVITY_JAVAPLUGINBASE_H

#include "connectivity/java/JavaShims.h"

namespace com::tarnwell::connectivity10_11_1 {

class JavaPluginBase {
 public:
  // Keeps javaObject (the plug-in's Java object) and its class's loader;
  // a null object raises JAPIException "Trying to bind method to null
  // instance".
  JavaPluginBase(const com::veloq::logging::CustomLogger& logger, Local<JavaAPIs::Object>&& javaObject);
  virtual ~JavaPluginBase() = default;

  // The plug-in's Java object (a managed Java transport is given its
  // manager's).
  const Global<JavaAPIs::Object>& getJavaObject() const { return javaObject; }

  // Binds, in this order: the proxies (BaseJavaShim::init), the methods of
  // the plug-in base class com.tarnwell.connectivity.ChainLinkPlugin, the
  // shared conversion proxy, the transports (TransportJava::init), the chain
  // managers, the codecs, the chain-manager host and the status natives; classes load through ConnectivityManager::jcl
  // (or from the class path without it). The first failure ends it.
  static void init(const JAPI& japi, const Global<JavaAPIs::Class>& loaderClass);

  // The batch [first, last) as one Java object (a java.util.List of
  // com.tarnwell.connectivity.Message). A message that cannot be written is
  // left out with a WARN line on logger (see writeBatch).
  static Local<JavaAPIs::Object> convertDataToJava(const JAPI& japi, const Message* first, const Message* last,
                                                   com::veloq::logging::CustomLogger& logger);

  static jmethodID j_start;
  static jmethodID j_hostReady;
  static jmethodID j_shutdownWithFlag;
  // A BaseCppShim with no shim behind it, for the conversion methods.
  static Global<JavaAPIs::Object> jConversionShim;

 protected:
  Global<JavaAPIs::Object> javaObject;
  // The loader of the plug-in's class: its calls run with it as the
  // thread's context class loader.
  Global<JavaAPIs::Object> classLoader;
  com::veloq::logging::CustomLogger logger;
};

}  // namespace com::tarnwell::connectivity10_11_1

#endif
