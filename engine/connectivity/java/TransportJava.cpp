/*
 * Wraps a transport plug-in written in Java as a native chain element. The constructor asks a
 * static Java factory method for the transport object and gives it a number handle for its chain.
 * Links and batches go out to Java through method IDs bound in init, which must therefore run
 * before a transport is constructed. In the other direction, three natives registered on
 * PluginHostImpl receive that handle back, and chainFor turns it into the chain they act on.
 */
#include "connectivity/java/TransportJava.h"

#include <stdexcept>

#include "connectivity/java/JavaPluginLookups.h"
#include "javalink/JavaException.h"

namespace com::tarnwell::connectivity10_11_1 {

using java::MethodCategory;
using java::details::Method;

// Filled by init. cl_class and cl_newTransport serve only to create transports, while the two j_
// members are instance methods called on the created object.
Global<JavaAPIs::Class> TransportJava::cl_class;
jmethodID TransportJava::cl_newTransport = nullptr;
jmethodID TransportJava::j_setNextTowardsHost = nullptr;
jmethodID TransportJava::j_sendBatchTowardsTransport = nullptr;

namespace {

void JNICALL enableReliabilityEntry(JNIEnv* env, jobject, jint direction, jlong chain) {
  try {
    // A handle of 0 ends here as an exception from chainFor, which the handler below passes to the
    // Java caller.
    TransportJava::NativeImpl::enableReliability(direction, chain);
  } catch (...) {
    java::details::createException(java::details::JAPI(env));
  }
}

jboolean JNICALL isHostShuttingDownEntry(JNIEnv* env, jobject, jlong chain) {
  try {
    return TransportJava::NativeImpl::isHostShuttingDown(chain) ? JNI_TRUE : JNI_FALSE;
  } catch (...) {
    java::details::createException(java::details::JAPI(env));
    // A placeholder that Java does not see: the exception raised above takes effect on return, so
    // a failure is not read as "not shutting down".
    return JNI_FALSE;
  }
}

void JNICALL waitForChainStartedEntry(JNIEnv* env, jobject, jlong chain) {
  try {
    TransportJava::NativeImpl::waitForChainStarted(chain);
  } catch (...) {
    java::details::createException(java::details::JAPI(env));
  }
}

std::shared_ptr<Chain> chainFor(int64_t handle, const char* operation) {
  // Zero marks a Java object that was built without a chain handle. The operation name goes only
  // into the message, for example "Cannot call waitForChainStarted when using the legacy
  // constructor".
  if (handle == 0)
    throw std::runtime_error(std::string("Cannot call ") + operation + " when using the legacy constructor");
  return JavaChainHandles::find(handle);
}

Local<JavaAPIs::Object> newTransport(const JAPI& japi, const std::string& pluginName, const std::string& chainId,
                                     const Local<JavaAPIs::Object>& config, const Global<JavaAPIs::Object>& manager,
                                     const std::string& defaultChannel,
                                     const Local<JavaAPIs::Object>& subscribeChannels, int64_t handle) {
  // The three strings are held in named locals so that their references stay valid until the
  // factory call has returned. The arguments must keep the order of the signature in init, where
  // the trailing J is the chain handle.
  const Local<JavaAPIs::String> name = javaString(japi, pluginName);
  const Local<JavaAPIs::String> id = javaString(japi, chainId);
  const Local<JavaAPIs::String> channel = javaString(japi, defaultChannel);
  return Method<Local<JavaAPIs::Object>, MethodCategory::Static>::Bound(japi, TransportJava::cl_class.get(),
                                                                        TransportJava::cl_newTransport)(
      name.get(), id.get(), config.get(), manager.get(), channel.get(), subscribeChannels.get(),
      static_cast<jlong>(handle));
}

}  // namespace

// Creates the lease first and delegates, because the second constructor needs it twice: to read
// the handle for the Java factory and to hand the lease to the base class.
TransportJava::TransportJava(const JAPI& japi, const std::string& pluginName, const std::string& chainId,
                             const Local<JavaAPIs::Object>& config, const Global<JavaAPIs::Object>& manager,
                             const std::string& defaultChannel, const Local<JavaAPIs::Object>& subscribeChannels,
                             const std::shared_ptr<Chain>& chain)
    : TransportJava(JavaChainHandles::Lease(chain), japi, pluginName, chainId, config, manager, defaultChannel,
                    subscribeChannels) {}

// The Java object is created while the base class is being initialized, so if the factory fails no
// TransportJava comes into being, and the lease is destroyed during unwinding.
TransportJava::TransportJava(JavaChainHandles::Lease&& lease, const JAPI& japi, const std::string& pluginName,
                             const std::string& chainId, const Local<JavaAPIs::Object>& config,
                             const Global<JavaAPIs::Object>& manager, const std::string& defaultChannel,
                             const Local<JavaAPIs::Object>& subscribeChannels)
    : JavaPlugin(pluginName, chainId,
                 newTransport(japi, pluginName, chainId, config, manager, defaultChannel, subscribeChannels,
                              lease.handle()),
                 std::move(lease)) {}

TransportJava::~TransportJava() = default;

void TransportJava::setNextTowardsHost(const std::shared_ptr<internal::HostSide>& next) {
  link(j_setNextTowardsHost, next, hostShim);
}

// The bound Java method takes a java.util.List, so the whole range is meant to arrive as one batch
// and not message by message.
void TransportJava::sendBatchTowardsTransport(Message* first, Message* last) {
  implSendBatchTowards(j_sendBatchTowardsTransport, first, last);
}

// Two sources of classes are used: loaderClass supplies the static factory, while
// AbstractTransport and PluginHostImpl are found through the connectivity loader.
void TransportJava::init(const JAPI& japi, const Global<JavaAPIs::Class>& loaderClass) {
  cl_class = loaderClass;
  cl_newTransport = staticMethodOf(
      japi, cl_class, "newTransport",
      "(Ljava/lang/String;Ljava/lang/String;Ljava/util/Map;Lcom/tarnwell/connectivity/chainmanagers/"
      "AbstractChainManager;Ljava/lang/String;Ljava/util/List;J)Lcom/tarnwell/connectivity/AbstractTransport;");
  const Global<JavaAPIs::Object> loader = connectivityLoader();
  const Global<JavaAPIs::Class> transport =
      findConnectivityClass(japi, loader, "com.tarnwell.connectivity.AbstractTransport");
  NativeImpl::init(japi, findConnectivityClass(japi, loader, "com.tarnwell.connectivity.impl.veloq.PluginHostImpl"));
  // Looked up on the abstract base class, so one ID serves every Java transport; a normal JNI
  // instance call still picks the subclass's override.
  j_setNextTowardsHost = methodOf(japi, transport, "setNextTowardsHost", "(Lcom/tarnwell/connectivity/HostSide;)V");
  j_sendBatchTowardsTransport = methodOf(japi, transport, "sendBatchTowardsTransport", "(Ljava/util/List;)V");
}

void TransportJava::NativeImpl::init(const JAPI& japi, const Global<JavaAPIs::Class>& pluginHostImplClass) {
  // Each signature must agree with its entry function: (IJ)V is the int direction and the long
  // chain handle of enableReliabilityEntry, and Z is the jboolean of isHostShuttingDownEntry. JNI
  // does not compare them with the C++ functions, so a mismatch would show only when the native is
  // called.
  JNINativeMethod natives[] = {
      {const_cast<char*>("enableReliabilityImpl"), const_cast<char*>("(IJ)V"),
       reinterpret_cast<void*>(&enableReliabilityEntry)},
      {const_cast<char*>("isHostShuttingDownImpl"), const_cast<char*>("(J)Z"),
       reinterpret_cast<void*>(&isHostShuttingDownEntry)},
      {const_cast<char*>("waitForChainStartedImpl"), const_cast<char*>("(J)V"),
       reinterpret_cast<void*>(&waitForChainStartedEntry)},
  };
  // The 3 has to follow the length of the array above.
  if (japi.env()->RegisterNatives(pluginHostImplClass.get(), natives, 3) != 0) {
    japi.env()->ExceptionClear();
    throw java::JAPIException("Registering natives failed");
  }
}

void TransportJava::NativeImpl::enableReliability(int direction, int64_t chain) {
  // Passed on unchanged: the chain reads 2 as towards the transport.
  chainFor(chain, "enableReliability")->enableReliability(static_cast<Direction>(direction));
}

bool TransportJava::NativeImpl::isHostShuttingDown(int64_t chain) {
  return chainFor(chain, "isShuttingDown")->isHostShuttingDown();
}

void TransportJava::NativeImpl::waitForChainStarted(int64_t chain) {
  // The shared pointer returned by chainFor is a temporary that lives to the end of this
  // statement, so the chain cannot be destroyed while the call is waiting on it.
  chainFor(chain, "waitForChainStarted")->waitForStartComplete();
}

}  // namespace com::tarnwell::connectivity10_11_1
