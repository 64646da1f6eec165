#include "java/ZIvoJNI.h"

#include "core/ZavuvivivuImplementation.h"
#include "events/TimePattern.h"
#include "execution/Context.h"
#include "java/JavaNatives.h"

namespace com::veloq::zavuvivivu::ZIvoJNI {

using java::details::JAPI;
using java::details::Local;
namespace APIs = java::details::APIs;

double getCurrentTime() {
  Context* main = Context::getMainContext();
  return main == nullptr ? 0.0 : main->getTime();
}

std::string vq_toDateString(double seconds) { return TimePattern::dateToString(seconds); }

void enqueue(const char* text) { ZavuvivivuImplementation::enqueueEvent(text); }

jdouble JNICALL getCurrentTimeEntry(JNIEnv* env, jclass) {
  return guardedNative<jdouble>(env, [](const JAPI&) { return getCurrentTime(); });
}

jstring JNICALL toDateStringEntry(JNIEnv* env, jclass, jdouble seconds) {
  return guardedNative<jstring>(env, [seconds](const JAPI& api) {
    jstring text = api.env()->NewStringUTF(vq_toDateString(seconds).c_str());
    if (api.env()->ExceptionCheck()) JAPI::transformExceptionImpl(api);
    return text;
  });
}

void JNICALL enqueueEntry(JNIEnv* env, jclass, jstring text) {
  guardedNative<void>(env, [text](const JAPI& api) {
    // getString raises java::NullPointerException "Null string" for null.
    const Local<APIs::String> event(text, &api, false);
    enqueue(event.getString());
  });
}

}  // namespace com::veloq::zavuvivivu::ZIvoJNI
