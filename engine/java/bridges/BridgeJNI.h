// BridgeJNI: the announcements of one bridge to the Java controller: its
// creation (once: the creation method with the bridge's info object, then
// the connection reported to the engine) and its pending destruction (the
// destroy-pending method with the bridge's name). R is the creation method's
// result: void for input bridges, the Java receiver object for output
// bridges. Java and wrapper failures are logged in the engine log and
// absorbed: a failed creation stays pending and reports no connection.
//
//   Local<APIs::Object> receiver = BridgeJNI<Local<APIs::Object>>(bridge, created, pending, controller).create(japi);
//
// Thread safety: short-lived, on the announcing thread.
#ifndef VQENGINE_JAVA_BRIDGEJNI_H
#define VQENGINE_JAVA_BRIDGEJNI_H

#include <string>
#include <type_traits>
#include <utility>

#include "core/ZavuvivivuImplementation.h"
#include "java/bridges/JTransportLog.h"
#include "java/bridges/ZavuvivivuBridge.h"
#include "javalink/JavaMethod.h"

namespace com::veloq::zavuvivivu::jtransport {

template <typename R>
class BridgeJNI {
 public:
  // controller: a share of the Java controller, held while the announcements run.
  BridgeJNI(ZavuvivivuBridge& bridge, jmethodID onCreated, jmethodID onDestroyPending,
            Global<APIs::Object> controller)
      : bridge_(bridge), onCreated_(onCreated), onDestroyPending_(onDestroyPending), controller_(std::move(controller)) {}

  // The creation call itself.
  R make(const JAPI& japi) {
    using Result = std::conditional_t<std::is_void_v<R>, void, Local<APIs::Object>>;
    typename java::details::Method<Result, java::MethodCategory::Instance>::Bound call(japi, controller_.get(),
                                                                                       onCreated_);
    return call(bridge_.getBridgeInfo().get());
  }

  // Announces the creation unless done before; an empty result when not done now.
  R create(const JAPI& japi) {
    if (!bridge_.hasFlag(ZavuvivivuBridge::creationPending)) return R();
    try {
      if constexpr (std::is_void_v<R>) {
        make(japi);
        reportConnection();
      } else {
        R result = make(japi);
        reportConnection();
        return result;
      }
    } catch (const java::JavaException& e) {
      engineLog(logging::LoggingService::ERROR, "An exception occurred while acknowledging the creation of bridge %s: %s",
                bridge_.getName().c_str(), failureText(e).c_str());
    } catch (const java::JAPIException& e) {
      engineLog(logging::LoggingService::ERROR, "An exception occurred while acknowledging the creation of bridge %s: %s",
                bridge_.getName().c_str(), e.what());
    }
    return R();
  }

  // Announces the pending destruction when deletePending is set.
  void destroy(const JAPI& japi) {
    if (!bridge_.hasFlag(ZavuvivivuBridge::deletePending)) return;
    try {
      Local<APIs::String> name = javaString(japi, bridge_.getName());
      java::details::Method<void, java::MethodCategory::Instance>::Bound call(japi, controller_.get(),
                                                                              onDestroyPending_);
      call(name.get());
    } catch (const java::JavaException& e) {
      engineLog(logging::LoggingService::ERROR, "An exception occurred while acknowledging the destroying of a JMS bridge: %s",
                failureText(e).c_str());
    } catch (const java::JAPIException& e) {
      engineLog(logging::LoggingService::ERROR, "An exception occurred while acknowledging the destroying of a JMS bridge: %s",
                e.what());
    }
  }

 private:
  void reportConnection() {
    ZavuvivivuImplementation::getImpl()->reportConnection(bridge_.getIds(), bridge_.getName().c_str());
    bridge_.clearFlag(ZavuvivivuBridge::creationPending);
  }

  ZavuvivivuBridge& bridge_;
  jmethodID onCreated_;
  jmethodID onDestroyPending_;
  const Global<APIs::Object> controller_;
};

}  // namespace com::veloq::zavuvivivu::jtransport

#endif
