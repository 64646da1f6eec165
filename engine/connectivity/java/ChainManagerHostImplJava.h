// ChainManagerHostImplJava: the natives of a Java chain manager's host
// (com.tarnwell.connectivity.impl.veloq.ChainManagerHostImpl): chain
// creation, start and destruction, named by the chain's Java transport, and
// channel listeners, each Java listener object taking part in the channel
// life-cycle notification through one JavaChannelLifecycleListener.
//
// Java objects are keys by identity (JavaHash, JavaEqual), not by their
// equals. After the manager's pre-shutdown (clearChains) the four natives
// raise "Shutdown has already been called"; a transport not in the table
// raises "Unknown transport".
//
// Thread safety: one mutex guards the tables and the flag; the manager and
// the notifier are called with it released.
#ifndef VQENGINE_CONNECTIVITY_CHAINMANAGERHOSTIMPLJAVA_H
#define VQENGINE_CONNECTIVITY_CHAINMANAGERHOSTIMPLJAVA_H

#include <memory>
#include <string>
#include <unordered_map>

#include "connectivity/ChannelLifecycleNotification.h"
#include "connectivity/java/JavaShims.h"

namespace com::tarnwell::connectivity10_11_1 {

// A Java listener as a channel life-cycle listener. Its callbacks run with
// the listener's class loader as the thread's context loader; a failure in
// them is logged at ERROR and goes no further.
class JavaChannelLifecycleListener : public ChannelLifecycleListener {
 public:
  explicit JavaChannelLifecycleListener(Global<JavaAPIs::Object> listener);
  void channelCreated(const std::string& channel, Direction direction) override;
  void channelDestroyed(const std::string& channel, Direction direction) override;

  // Binds the listener interface's two methods and the Direction constants.
  static void init(const JAPI& japi, const Global<JavaAPIs::Object>& loader);

  static jmethodID onChannelCreatedMethod;
  static jmethodID onChannelDestroyedMethod;
  static Global<JavaAPIs::Object> directionHostwardObj;
  static Global<JavaAPIs::Object> directionTransportwardObj;

 private:
  void tell(const char* threadName, jmethodID method, const char* failure, const std::string& channel,
            Direction direction);

  Global<JavaAPIs::Object> listener_;
  Global<JavaAPIs::Object> classLoader_;
};

class ChainManagerHostImplJava {
 public:
  // The identity of a Java object: its Java hashCode (0 on any failure),
  // and the JNI same-object test (false on any failure).
  struct JavaHash {
    size_t operator()(const Global<JavaAPIs::Object>& object) const noexcept;
  };
  struct JavaEqual {
    bool operator()(const Global<JavaAPIs::Object>& a, const Global<JavaAPIs::Object>& b) const noexcept;
  };

  // Registers the four natives on ChainManagerHostImpl, then binds the
  // listener adapter.
  static void init(const JAPI& japi, const Global<JavaAPIs::Object>& loader);

  // The bodies of the natives.
  static Local<JavaAPIs::Object> createChainImpl(const JAPI& japi, const Local<JavaAPIs::String>& chainId,
                                                 const Local<JavaAPIs::String>& managerName,
                                                 const Local<JavaAPIs::Object>& definition,
                                                 const Local<JavaAPIs::Object>& substitutions,
                                                 const Local<JavaAPIs::String>& defaultChannel,
                                                 const Local<JavaAPIs::Object>& subscribeChannels);
  static void destroyChain(const Local<JavaAPIs::Object>& transport);
  static void startChain(const Local<JavaAPIs::Object>& transport);
  static void addChannelLifecycleListener(const Local<JavaAPIs::Object>& listener,
                                          const Local<JavaAPIs::String>& channelPrefix);

  // Pre-shutdown: refuses the natives from now on and drops every chain.
  static void clearChains();
  // The end of every chain's destruction: forgets the chain.
  static void removeChainRef(const std::shared_ptr<Chain>& chain);
};

}  // namespace com::tarnwell::connectivity10_11_1

#endif
