// The error translation tables of the Java bridge, the operations that
// raise plug-in exceptions in Java, and the conversion of pending Java
// exceptions into JPluginException.
#include <iterator>
#include <string>

#include "JPlugin.h"
#include "vqcommon/vq_memory.h"
#include "vqiaf/VUD_Log.h"

namespace {

using Error = JPluginException::Error;

// Java codes are the same numbers as the C codes of the same interface, so
// each direction has one table for both.
constexpr int32_t kTransportCodeOf[] = {0, 1, 2, 3, 1, 1, 1, 4};
// Indexed by the Error value and the reverse of kErrorOfCodecCode: entry 4 holds code 2, and
// kErrorOfCodecCode[2] is Codec2. A change in one table needs the matching change in the other.
constexpr int32_t kCodecCodeOf[] = {0, 1, 4, 3, 2, 5, 1, 6};
// Errors without a mapper code of their own hold 1, so they come back from kErrorOfMapperCode as
// GeneralError.
constexpr int32_t kMapperCodeOf[] = {0, 1, 1, 1, 1, 2, 3, 1};
// Indexed by the code. The same Error can have another number elsewhere: Transport2Codec4 is code
// 2 here and code 4 in the codec table.
constexpr Error kErrorOfTransportCode[] = {Error::NoError, Error::GeneralError, Error::Transport2Codec4,
                                           Error::Transport3Codec3, Error::ConfigurationError};
constexpr Error kErrorOfCodecCode[] = {Error::NoError,          Error::GeneralError, Error::Codec2,
                                       Error::Transport3Codec3, Error::Transport2Codec4, Error::Codec5Mapper2,
                                       Error::ConfigurationError};
constexpr Error kErrorOfMapperCode[] = {Error::NoError, Error::GeneralError, Error::Codec5Mapper2, Error::Mapper3};

// table[index], or the general failure for an index outside it.
template <typename T, size_t N>
T lookUp(const T (&table)[N], int64_t index, T outside) {
  // The 64-bit index takes enum values and 32-bit codes without loss and keeps the sign, so -1 is
  // caught by the first test. In the five-entry transport table index 4 is the last one found and
  // 5 gives outside.
  return index >= 0 && index < static_cast<int64_t>(N) ? table[index] : outside;
}

void throwPluginException(JNIEnv* env, jclass cls, jmethodID constructor, const char* text, jint code) {
  jstring message = env->NewStringUTF(text);
  if (message == nullptr) return;  // the virtual machine's own exception stays pending
  // The arguments must fit the constructor signature (String, int) that initialiseExceptions
  // looked up for all three classes.
  auto exception = static_cast<jthrowable>(env->NewObject(cls, constructor, message, code));
  env->DeleteLocalRef(message);
  if (exception == nullptr || env->ExceptionCheck()) return;
  // Throw only marks the exception as pending. Java sees it when the native method returns, so the
  // caller should return without further Java calls.
  env->Throw(exception);
  env->DeleteLocalRef(exception);
}

constexpr const char* kOutOfMemory = "Java virtual machine out of memory... exiting.";

}  // namespace

JPluginException::~JPluginException() = default;

int32_t JPlugin::getJavaTransportError(Error error) { return lookUp(kTransportCodeOf, error, 1); }
int32_t JPlugin::getAPITransportError(Error error) { return getJavaTransportError(error); }
// Code 4 gives ConfigurationError, while 5 or a negative code gives GeneralError.
Error JPlugin::getTransportError(int32_t javaCode) {
  return lookUp(kErrorOfTransportCode, javaCode, Error::GeneralError);
}
Error JPlugin::getCppTransportError(int32_t code) { return getTransportError(code); }
int32_t JPlugin::getJavaCodecError(Error error) { return lookUp(kCodecCodeOf, error, 1); }
int32_t JPlugin::getAPICodecError(Error error) { return getJavaCodecError(error); }
Error JPlugin::getCodecError(int32_t javaCode) { return lookUp(kErrorOfCodecCode, javaCode, Error::GeneralError); }
Error JPlugin::getCppCodecError(int32_t code) { return getCodecError(code); }
int32_t JPlugin::getJavaMapperError(Error error) { return lookUp(kMapperCodeOf, error, 1); }
Error JPlugin::getCppMapperError(int32_t code) { return lookUp(kErrorOfMapperCode, code, Error::GeneralError); }

// Needs the class and constructor cached by initJava.
void JPlugin::throwTransportException(JNIEnv* env, const char* text, Error error) {
  throwPluginException(env, transportExceptionClass, transportExceptionConstructor, text,
                       getJavaTransportError(error));
}

void JPlugin::throwCodecException(JNIEnv* env, const char* text, Error error) {
  throwPluginException(env, codecExceptionClass, codecExceptionConstructor, text, getJavaCodecError(error));
}

void JPlugin::throwMapperException(JNIEnv* env, const char* text, Error error) {
  throwPluginException(env, semanticMapperExceptionClass, semanticMapperExceptionConstructor, text,
                       getJavaMapperError(error));
}

void JPlugin::reallyTransformException(JNIEnv* env, jthrowable throwable) {
  // Cleared first because the calls below are not allowed with an exception pending; the reference
  // in throwable stays usable.
  env->ExceptionClear();
  // Tested before toString, which would itself need memory from the exhausted heap.
  if (env->IsInstanceOf(throwable, JAPIOld::outOfMemoryClass)) reportOutOfMemory();
  auto text = static_cast<jstring>(env->CallObjectMethod(throwable, JAPIOld::throwableToStringMethod));
  if (text == nullptr || env->ExceptionCheck()) {
    env->ExceptionClear();
    VUD_LogError("Got a null toString() from Java exception");
    // The caller's local reference is used up on both ways out and must not be touched afterwards.
    env->DeleteLocalRef(throwable);
    throw JPluginException(Error::GeneralError, "Unknown Java exception");
  }
  const char* chars = env->GetStringUTFChars(text, nullptr);
  // Copied before the release, since the characters are not valid after it.
  std::string message = std::string("JPlugin: ") + (chars != nullptr ? chars : "");
  if (chars != nullptr) env->ReleaseStringUTFChars(text, chars);
  env->DeleteLocalRef(text);
  env->DeleteLocalRef(throwable);
  throw JPluginException(Error::GeneralError, std::move(message));
}

// Calls Java methods, so no exception may be pending on entry. The throwable stays the caller's.
void JPlugin::logStackTrace(JNIEnv* env, jthrowable throwable) {
  if (VUD_GetLogLevel() < 8) return;
  auto text = static_cast<jstring>(env->CallObjectMethod(throwable, JAPIOld::throwableToStringMethod));
  if (env->ExceptionCheck()) {
    VUD_LogWarn("Error calling toString() on an exception");
    // A failure while logging is cleared, so that it does not replace the error being reported.
    env->ExceptionClear();
    return;
  }
  const char* chars = text != nullptr ? env->GetStringUTFChars(text, nullptr) : nullptr;
  VUD_LogDebug("%s", chars != nullptr ? chars : "null");
  if (chars != nullptr) env->ReleaseStringUTFChars(text, chars);
  if (text != nullptr) env->DeleteLocalRef(text);
  auto frames = static_cast<jobjectArray>(env->CallObjectMethod(throwable, JAPIOld::throwableGetStackTraceMethod));
  if (env->ExceptionCheck()) {
    VUD_LogWarn("Error calling getStackTrace() on an exception");
    env->ExceptionClear();
    return;
  }
  // A missing trace counts as empty.
  jsize count = frames != nullptr ? env->GetArrayLength(frames) : 0;
  for (jsize i = 0; i < count; ++i) {
    jobject frame = env->GetObjectArrayElement(frames, i);
    auto line = static_cast<jstring>(env->CallObjectMethod(frame, JAPIOld::stackTraceElementToStringMethod));
    const char* lineChars = line != nullptr && !env->ExceptionCheck() ? env->GetStringUTFChars(line, nullptr) : nullptr;
    // Covers a throwing toString, a null answer and a failed conversion. The first such frame ends
    // the trace, and the array is still released after the loop.
    if (env->ExceptionCheck() || lineChars == nullptr) {
      VUD_LogError("Error calling toString() on a stack trace element");
      env->ExceptionClear();
      if (line != nullptr) env->DeleteLocalRef(line);
      env->DeleteLocalRef(frame);
      break;
    }
    VUD_LogDebug("\tat %s", lineChars);
    // Everything made for a frame is released in its own round, so a deep trace does not fill the
    // local reference table.
    env->ReleaseStringUTFChars(line, lineChars);
    env->DeleteLocalRef(line);
    env->DeleteLocalRef(frame);
  }
  if (frames != nullptr) env->DeleteLocalRef(frames);
}

void JPlugin::reportOutOfMemory() {
  VUD_LogCrit("%s", kOutOfMemory);
  // This function is declared [[noreturn]], so the call must end the process and not come back.
  vq_outOfMemory();
}
