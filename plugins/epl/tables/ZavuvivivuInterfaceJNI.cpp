#include "ZavuvivivuInterfaceJNI.h"

#include "JCache.h"
#include "javalink/JavaException.h"

namespace com::veloq::storage_plugin {

namespace {

using java::details::JAPI;
using java::details::Local;
namespace APIs = java::details::APIs;

// The registered entry: Java's arguments as the wrapper's handles.
void JNICALL nativeSendEventTo(JNIEnv* env, jobject self, jstring eventText, jlong contextId) {
  const JAPI japi(env);
  try {
    const Local<APIs::Object> target(self, &japi, false);
    const Local<APIs::String> text(eventText, &japi, false);
    ZavuvivivuInterfaceJNI::sendEventTo(japi, target, text, static_cast<long>(contextId));
  } catch (...) {
    java::details::createException(japi);
  }
}

}  // namespace

ZavuvivivuInterfaceJNI::ZavuvivivuInterfaceJNI()
    : methods{{const_cast<char*>("sendEventTo"), const_cast<char*>("(Ljava/lang/String;J)V"),
               reinterpret_cast<void*>(&nativeSendEventTo)}} {}

void ZavuvivivuInterfaceJNI::sendEventTo(const JAPI&, const Local<APIs::Object>&, const Local<APIs::String>& eventText,
                                         long contextId) {
  JCache::sendEventTo(eventText.getString(), static_cast<unsigned long>(contextId));
}

}  // namespace com::veloq::storage_plugin
