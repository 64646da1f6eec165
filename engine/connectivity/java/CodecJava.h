// CodecJava: a chain's codec that is a Java class (a subclass of
// com.tarnwell.connectivity.AbstractCodec), made by the Java connectivity
// loader's newCodec; also the interstitial ("veloq.interstitial") that
// chain creation puts before every Java codec and transport.
//
// Destruction shuts the towards-transport shim down as well, so that a Java
// send after the codec is gone fails in Java instead of keeping the shim
// (and the element behind it) alive.
//
// Errors and thread safety: as JavaPlugin and TransportJava.
#ifndef VQENGINE_CONNECTIVITY_CODECJAVA_H
#define VQENGINE_CONNECTIVITY_CODECJAVA_H

#include <memory>
#include <string>

#include "connectivity/java/JavaPlugin.h"

namespace com::tarnwell::connectivity10_11_1 {

class CodecJava : public JavaPlugin<CodecJava, internal::Codec> {
 public:
  // config: the plug-in's configuration as a Java map; chain is only named
  // by its handle, not kept.
  CodecJava(const JAPI& japi, const std::string& pluginName, const std::string& chainId,
            const Local<JavaAPIs::Object>& config, const std::shared_ptr<Chain>& chain);
  ~CodecJava() override;

  void setNextTowardsHost(const std::shared_ptr<internal::HostSide>& next) override;
  void setNextTowardsTransport(const std::shared_ptr<internal::TransportSide>& next) override;
  void sendBatchTowardsTransport(Message* first, Message* last) override;
  void sendBatchTowardsHost(Message* first, Message* last) override;

  // Binds loaderClass and its static newCodec, then AbstractCodec's
  // setNextTowardsHost, setNextTowardsTransport, sendBatchTowardsHost and
  // sendBatchTowardsTransport.
  static void init(const JAPI& japi, const Global<JavaAPIs::Class>& loaderClass);

  static constexpr const char* kInterstitialName = "veloq.interstitial";

  static Global<JavaAPIs::Class> cl_class;
  static jmethodID cl_newCodec;
  static jmethodID j_setNextTowardsHost;
  static jmethodID j_setNextTowardsTransport;
  static jmethodID j_sendBatchTowardsHost;
  static jmethodID j_sendBatchTowardsTransport;

 private:
  CodecJava(JavaChainHandles::Lease&& lease, const JAPI& japi, const std::string& pluginName,
            const std::string& chainId, const Local<JavaAPIs::Object>& config);

  com::veloq::IntrusivePtr<TransportSideJavaShim> transportShim;
};

}  // namespace com::tarnwell::connectivity10_11_1

#endif
