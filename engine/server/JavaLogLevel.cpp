// The log level handed to the Java log appender through the JNI wrapper.
#include "server/JavaLogLevel.h"

#include "javalink/JAPI.h"
#include "javalink/JavaException.h"
#include "javalink/JavaMethod.h"

namespace com::veloq::zavuvivivu {

void setJavaLogLevel(int level) {
  using java::details::JAPI;
  if (!JAPI::enabled) return;
  JAPI api = JAPI::getEnv("SetLogLevel", true);
  JNIEnv* env = api.env();
  if (env == nullptr) return;
  auto appender = api.findClass("com.veloq.zavuvivivu.ZavuvivivuLogAppender");
  jclass cls = appender.get();
  if (cls == nullptr) throw java::JAPIException("Trying to bind method to null instance");
  jmethodID method = env->GetStaticMethodID(cls, "setLogLevel", "(I)V");
  if (env->ExceptionCheck()) JAPI::transformExceptionImpl(api);
  if (method == nullptr) throw java::JAPIException("Trying to bind uninitialized method");
  java::details::call<void, jclass, java::MethodCategory::Static>()(api, cls, method, static_cast<jint>(level));
}

}  // namespace com::veloq::zavuvivivu
