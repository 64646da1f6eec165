#include "connectivity/java/CodecJava.h"

#include "connectivity/java/JavaPluginLookups.h"

namespace com::tarnwell::connectivity10_11_1 {

using java::MethodCategory;
using java::details::Method;

Global<JavaAPIs::Class> CodecJava::cl_class;
jmethodID CodecJava::cl_newCodec = nullptr;
jmethodID CodecJava::j_setNextTowardsHost = nullptr;
jmethodID CodecJava::j_setNextTowardsTransport = nullptr;
jmethodID CodecJava::j_sendBatchTowardsHost = nullptr;
jmethodID CodecJava::j_sendBatchTowardsTransport = nullptr;

namespace {

Local<JavaAPIs::Object> newCodec(const JAPI& japi, const std::string& pluginName, const std::string& chainId,
                                 const Local<JavaAPIs::Object>& config, int64_t handle) {
  const Local<JavaAPIs::String> name = javaString(japi, pluginName);
  const Local<JavaAPIs::String> id = javaString(japi, chainId);
  return Method<Local<JavaAPIs::Object>, MethodCategory::Static>::Bound(japi, CodecJava::cl_class.get(),
                                                                        CodecJava::cl_newCodec)(
      name.get(), id.get(), config.get(), static_cast<jlong>(handle));
}

}  // namespace

CodecJava::CodecJava(const JAPI& japi, const std::string& pluginName, const std::string& chainId,
                     const Local<JavaAPIs::Object>& config, const std::shared_ptr<Chain>& chain)
    : CodecJava(JavaChainHandles::Lease(chain), japi, pluginName, chainId, config) {}

CodecJava::CodecJava(JavaChainHandles::Lease&& lease, const JAPI& japi, const std::string& pluginName,
                     const std::string& chainId, const Local<JavaAPIs::Object>& config)
    : JavaPlugin(pluginName, chainId, newCodec(japi, pluginName, chainId, config, lease.handle()), std::move(lease)) {}

CodecJava::~CodecJava() {
  if (transportShim) transportShim->shutdown();
}

void CodecJava::setNextTowardsHost(const std::shared_ptr<internal::HostSide>& next) {
  link(j_setNextTowardsHost, next, hostShim);
}

void CodecJava::setNextTowardsTransport(const std::shared_ptr<internal::TransportSide>& next) {
  link(j_setNextTowardsTransport, next, transportShim);
}

void CodecJava::sendBatchTowardsTransport(Message* first, Message* last) {
  implSendBatchTowards(j_sendBatchTowardsTransport, first, last);
}

void CodecJava::sendBatchTowardsHost(Message* first, Message* last) {
  implSendBatchTowards(j_sendBatchTowardsHost, first, last);
}

void CodecJava::init(const JAPI& japi, const Global<JavaAPIs::Class>& loaderClass) {
  cl_class = loaderClass;
  cl_newCodec = staticMethodOf(japi, cl_class, "newCodec",
                               "(Ljava/lang/String;Ljava/lang/String;Ljava/util/Map;J)"
                               "Lcom/tarnwell/connectivity/AbstractCodec;");
  const Global<JavaAPIs::Class> codec =
      findConnectivityClass(japi, connectivityLoader(), "com.tarnwell.connectivity.AbstractCodec");
  j_setNextTowardsHost = methodOf(japi, codec, "setNextTowardsHost", "(Lcom/tarnwell/connectivity/HostSide;)V");
  j_setNextTowardsTransport =
      methodOf(japi, codec, "setNextTowardsTransport", "(Lcom/tarnwell/connectivity/TransportSide;)V");
  j_sendBatchTowardsHost = methodOf(japi, codec, "sendBatchTowardsHost", "(Ljava/util/List;)V");
  j_sendBatchTowardsTransport = methodOf(japi, codec, "sendBatchTowardsTransport", "(Ljava/util/List;)V");
}

}  // namespace com::tarnwell::connectivity10_11_1
