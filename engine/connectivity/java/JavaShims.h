// JavaShims: the native side of the Java proxies that stand for a native
// chain element (a C or C++ codec, the host plug-in, the start-up
// interstitial) next to a Java plug-in. The Java plug-in sends its batches
// to the proxy (a HostSideCppShim or TransportSideCppShim of
// com.tarnwell.connectivity.impl.veloq), which hands each batch as one byte
// array to the native method sendNative; the batch is decoded here and
// passed to the native element.
//
// The Java proxy holds only the shim's address, in its field
// "cppObjectBarePtr", read and cleared under its field "monitor". A shim
// keeps itself alive until shutdown (its "selfPtr" reference); after
// shutdown the Java side has cleared the address, so a later send fails in
// Java with a NullPointerException, and a send already past that check
// holds its own reference until it completes.
//
// Also here: the conversion of one Java object into a connectivity value
// (convertJavaObjectToData), through a fresh conversion proxy.
//
// Thread safety: init runs once, after the Java virtual machine is up and
// before any shim exists; afterwards the bindings are only read. Sends run
// on any Java thread, concurrently with each other and with shutdown.
#ifndef VQENGINE_CONNECTIVITY_JAVASHIMS_H
#define VQENGINE_CONNECTIVITY_JAVASHIMS_H

#include <memory>
#include <string>

#include "connectivity/java/JavaPayload.h"
#include "connectivity/PluginHostClasses.h"
#include "javalink/JAPI.h"
#include "logging/CustomLogger.h"
#include "platform/IntrusivePtr.h"
#include "platform/RefCountedObject.h"

namespace com::tarnwell::connectivity10_11_1 {

using java::details::Global;
using java::details::JAPI;
using java::details::Local;
namespace JavaAPIs = java::details::APIs;

class BaseJavaShim : public com::veloq::RefCountedObject {
 public:
  ~BaseJavaShim() override;

  // A new counted copy of the Java proxy object.
  virtual Global<JavaAPIs::Object> getJavaObject() const { return javaObject_; }
  // Forwards a decoded batch to the native element.
  virtual void sendImpl(Message* first, Message* last) = 0;

  // Binds the Java classes, fields and methods the shims use and registers
  // the native sendNative on the proxy class. Classes of the connectivity
  // plug-in interface are loaded through loader (a java.lang.ClassLoader),
  // or from the class path when it is null. A missing class or member fails
  // with the wrapper's exception; a failed registration with JAPIException
  // "Registering natives failed".
  static void init(const JAPI& japi, const Global<JavaAPIs::Object>& loader);

  // Tells the Java proxy to shut down (it clears its address under its
  // monitor) and drops the shim's reference to itself.
  void shutdown();

  // One Java object (null allowed) as a connectivity value
  // (Converter<data_t, readPayload>). Unbound bindings raise JAPIException
  // "Trying to bind uninitialized method" or "Trying to bind method to null
  // instance".
  static data_t convertJavaObjectToData(const JAPI& japi, const Local<JavaAPIs::Object>& object);

  // A fresh conversion proxy (no shim behind it, empty name), for the
  // conversion methods; raises the two binding errors when unbound.
  static Local<JavaAPIs::Object> newConversionShim(const JAPI& japi);

  // Decodes a batch from Java and passes it to sendImpl (also when empty).
  // Failures are logged on the shim's logger and the batch is discarded; the
  // Java caller sees none.
  void sendNative(const JAPI& japi, const unsigned char* bytes, size_t length);

  const std::string& name() const { return name_; }

  // The bindings (filled by init).
  static Global<JavaAPIs::Class> baseCppShimClass;
  static jmethodID baseCppShimCtor;
  static jmethodID shutdownMethod;
  static jmethodID convertObjectMethod;
  static jmethodID convertBytesMethod;
  static jmethodID iterator;
  static jmethodID getListSize;
  static jmethodID next;
  static jfieldID payloadField;
  static jfieldID metadataField;
  static Global<JavaAPIs::Class> stringClass;
  static Global<JavaAPIs::Class> helperClass;
  static jmethodID containsCyclesHelper;

  // The native method and the fields it reads.
  struct NativeImpl {
    static jfieldID monitorField;
    static jfieldID objectField;
    static void init(const JAPI& japi, const Global<JavaAPIs::Class>& shimClass);
    // Takes a reference on the shim the proxy addresses under its monitor
    // and sends through it; a proxy already shut down raises
    // java::NullPointerException "Host side has been disconnected - events
    // should not be sent after shutdown has been called".
    static void sendNative(const JAPI& japi, jobject shim, jbyteArray batch);
  };

 protected:
  // Makes the Java proxy through cls and ctor, handing it this shim's
  // address and name (the chain id of the Java plug-in the shim serves).
  // Unbound, they raise JAPIException "Trying to bind uninitialized method"
  // or "Trying to bind method to null instance".
  BaseJavaShim(const Global<JavaAPIs::Class>& cls, jmethodID ctor, const std::string& name);

 private:
  Global<JavaAPIs::Object> javaObject_;
  std::string name_;
  com::veloq::logging::CustomLogger logger_;
  com::veloq::IntrusivePtr<BaseJavaShim> self_;
};

// The proxy of the next element towards the host.
class HostSideJavaShim : public BaseJavaShim {
 public:
  HostSideJavaShim(std::shared_ptr<internal::HostSide> next, const std::string& name);
  ~HostSideJavaShim() override;
  void sendImpl(Message* first, Message* last) override { next_->sendBatchTowardsHost(first, last); }

  static Global<JavaAPIs::Class> shimClass;
  static jmethodID shimCtor;
  static void init(const JAPI& japi, const Global<JavaAPIs::Object>& loader);

 private:
  std::shared_ptr<internal::HostSide> next_;
};

// The proxy of the next element towards the transport.
class TransportSideJavaShim : public BaseJavaShim {
 public:
  TransportSideJavaShim(std::shared_ptr<internal::TransportSide> next, const std::string& name);
  ~TransportSideJavaShim() override;
  void sendImpl(Message* first, Message* last) override { next_->sendBatchTowardsTransport(first, last); }

  static Global<JavaAPIs::Class> shimClass;
  static jmethodID shimCtor;
  static void init(const JAPI& japi, const Global<JavaAPIs::Object>& loader);

 private:
  std::shared_ptr<internal::TransportSide> next_;
};

namespace java_conversion_details {

template <typename T, typename Reader>
struct Converter;

// One Java object (null allowed) as a connectivity value: the Java side
// writes its bytes (convertObjectToByteArray of a fresh conversion proxy)
// and readPayload reads them where the JNI hands them out.
template <>
struct Converter<data_t, readPayload> {
  static data_t convertFunction(const JAPI& japi, const Local<JavaAPIs::Object>& object);
};

}  // namespace java_conversion_details

// A connectivity class by its dotted name, through loader or, when loader
// is null, from the class path.
Global<JavaAPIs::Class> findConnectivityClass(const JAPI& japi, const Global<JavaAPIs::Object>& loader,
                                              const char* name);

// The bytes of a batch from Java as a TRACE dump: "Received %lu bytes" and,
// for every offset 0, 16, ... up to and including length, the offset and a
// 16-byte line.
std::string hexDump(const unsigned char* bytes, size_t length);

}  // namespace com::tarnwell::connectivity10_11_1

#endif
