#include "java/bridges/ZavuvivivuBridge.h"

#include "core/ZavuvivivuImplementation.h"
#include "java/bridges/BridgeJNI.h"
#include "javalink/JavaMethod.h"
#include "platform/Platform.h"
#include "vqtl/Hash.h"

namespace com::veloq::zavuvivivu::jtransport {

Global<APIs::Class> BridgeJavaHandles::zavuvivivuInputBridgeJNIClass;
jmethodID BridgeJavaHandles::zavuvivivuInputBridgeJNIConstructor = nullptr;
jmethodID BridgeJavaHandles::zavuvivivuInputBridgeJNIAcknowledge = nullptr;
Global<APIs::Class> BridgeJavaHandles::zavuvivivuOutputBridgeJNIClass;
jmethodID BridgeJavaHandles::zavuvivivuOutputBridgeJNIConstructor = nullptr;
Global<APIs::Class> BridgeJavaHandles::inputBridgeInfoClass;
jmethodID BridgeJavaHandles::inputBridgeInfoConstructor = nullptr;
Global<APIs::Class> BridgeJavaHandles::outputBridgeInfoClass;
jmethodID BridgeJavaHandles::outputBridgeInfoConstructor = nullptr;
Global<APIs::Class> BridgeJavaHandles::genericTransportControllerClass;
jmethodID BridgeJavaHandles::onInputBridgeCreatedMethod = nullptr;
jmethodID BridgeJavaHandles::onOutputBridgeCreatedMethod = nullptr;
jmethodID BridgeJavaHandles::onDestroyInputBridgePendingMethod = nullptr;
jmethodID BridgeJavaHandles::onDestroyOutputBridgePendingMethod = nullptr;
java::details::PublishedGlobal<APIs::Object> BridgeJavaHandles::genericTransportControllerObject;

Local<APIs::String> javaString(const JAPI& japi, const char* text) {
  if (text == nullptr) return Local<APIs::String>(nullptr, &japi, true);
  Local<APIs::String> string(japi.env()->NewStringUTF(text), &japi, true);
  if (japi.env()->ExceptionCheck()) JAPI::transformExceptionImpl(japi);
  return string;
}

namespace {

using Constructor = java::details::Method<Local<APIs::Object>, java::MethodCategory::Constructor>::Bound;

}  // namespace

ZavuvivivuBridge::ZavuvivivuBridge(const std::string& name, const std::string& configuration, static_type_t kind,
                                   const JavaClasses& classes)
    : ZavuvivivuBridge(name, configuration, kind, 0, false, classes) {}

ZavuvivivuBridge::ZavuvivivuBridge(const std::string& name, const std::string& configuration, static_type_t kind,
                                   uint64_t sequenceNo, bool isDeletePending, const JavaClasses& classes)
    : name_(name),
      configuration_(configuration),
      staticKind_(kind),
      messageSequenceNo_(sequenceNo),
      flags_(static_cast<uint8_t>(creationPending | (isDeletePending ? deletePending : 0))),
      ids_(Platform::generateUniqueId(), vqtl::TypeUtilHashChar8(name.c_str()) & 0xffffffffu),
      bridgeJNI_(makeBridgeJNI(classes)),
      bridgeInfo_(makeBridgeInfo(classes, sequenceNo + 1)) {}

ZavuvivivuBridge::~ZavuvivivuBridge() = default;

void ZavuvivivuBridge::shutdown() {
  if (flags() == 0 || hasFlag(deletePending)) {
    ZavuvivivuImplementation::getImpl()->reportDisconnection(ids_, name_.c_str());
  }
}

Global<APIs::Object> ZavuvivivuBridge::makeBridgeJNI(const JavaClasses& classes) const {
  JAPI japi = JAPI::getEnv(name_.c_str(), true);
  Constructor make(japi, classes.bridgeClass.get(), classes.bridgeConstructor);
  return Global<APIs::Object>(make(handle()));
}

Global<APIs::Object> ZavuvivivuBridge::makeBridgeInfo(const JavaClasses& classes, uint64_t next) const {
  JAPI japi = JAPI::getEnv(name_.c_str(), true);
  Constructor make(japi, classes.infoClass.get(), classes.infoConstructor);
  Local<APIs::String> name = javaString(japi, name_);
  Local<APIs::String> configuration = javaString(japi, configuration_);
  return Global<APIs::Object>(make(name.get(), configuration.get(), static_cast<jboolean>(isStatic()),
                                   static_cast<jlong>(next), static_cast<jboolean>(hasFlag(deletePending)),
                                   bridgeJNI_.get()));
}

}  // namespace com::veloq::zavuvivivu::jtransport
