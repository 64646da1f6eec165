// The listener and stream helpers of native code. How native code lays out
// the values an `on` statement, a stream listener or a stream query hands
// over is set by the emitters of those statements, which do not exist yet;
// until they do, these helpers refuse with an ROZ exception rather than
// guess at the layout of the values they are given.
#include <string>

#include "native/NativeExceptions.h"
#include "native/RuntimeSupport.h"

namespace com::veloq {

using namespace zavuvivivu;

namespace {

[[noreturn]] void notYetNative(MThread* thread, const char* what) {
  const std::string message = std::string(what) + " are not available in native code yet";
  throwRuntimeErrorImpl(thread, message.c_str(), "OtherInternalException", nullptr);
}

}  // namespace

extern "C" {

void anonymousEventExpressionImpl(MThread* thread, ZavuvivivuTypeDependent*, unsigned, ZavuvivivuValue*,
                                  ZavuvivivuValue*) {
  notYetNative(thread, "Event listeners");
}

ZavuvivivuListener* namedEventExpressionImpl(MThread* thread, ZavuvivivuTypeDependent*, unsigned, ZavuvivivuValue*,
                                             ZavuvivivuValue*) {
  notYetNative(thread, "Event listeners");
}

ZavuvivivuListener* localNamedEventExpressionImpl(MThread* thread, ZavuvivivuTypeDependent*, unsigned,
                                                  ZavuvivivuValue*, ZavuvivivuValue*, int) {
  notYetNative(thread, "Event listeners");
}

void anonymousFromImpl(MThread* thread, ZavuvivivuTypeDependent*, unsigned, ZavuvivivuStream*, ZavuvivivuValue*) {
  notYetNative(thread, "Stream listeners");
}

ZavuvivivuListener* namedFromImpl(MThread* thread, ZavuvivivuTypeDependent*, unsigned, ZavuvivivuStream*,
                                  ZavuvivivuValue*) {
  notYetNative(thread, "Stream listeners");
}

ZavuvivivuListener* localNamedFromImpl(MThread* thread, ZavuvivivuTypeDependent*, unsigned, ZavuvivivuStream*,
                                       ZavuvivivuValue*, unsigned) {
  notYetNative(thread, "Stream listeners");
}

ZavuvivivuStream* createStreamImpl(MThread* thread, ZavuvivivuTypeDependent*, unsigned, ZavuvivivuStreamType*,
                                   ZavuvivivuValue*, ZavuvivivuValue*) {
  notYetNative(thread, "Streams");
}

ZavuvivivuStream* createStreamQueryImpl(MThread* thread, ZavuvivivuTypeDependent*, unsigned, ZavuvivivuValue*,
                                        ZavuvivivuValue*) {
  notYetNative(thread, "Stream queries");
}

}  // extern "C"

}  // namespace com::veloq
