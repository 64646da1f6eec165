// The JNI wrapper against the plain JNI (or standard library) work it
// stands for, in one virtual machine from the JDK the build found:
// - GetEnv: a JAPI obtained and dropped on an attached thread, against a
//   thread_local pointer read, an increment and the decrement that
//   balances it.
// - HashCode: Integer.hashCode() through Method<int, Instance>::Bound,
//   against CallIntMethod and ExceptionCheck.
// - Transform: a pending IllegalArgumentException turned into
//   java::IllegalArgumentException, against ExceptionOccurred,
//   ExceptionClear, getMessage, IsInstanceOf and GetStringUTFChars written
//   out (with the releases they need).
// - GlobalCopy: a Global copied and dropped on 8 attached threads, against
//   a std::shared_ptr<int>.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "javalink/JAPI.h"
#include "javalink/JavaException.h"
#include "javalink/JavaMethod.h"
#include "javalink/tests/EmbeddedJava.h"

namespace {

using java::MethodCategory;
using java::details::Global;
using java::details::JAPI;
using java::details::Local;
using java::details::Method;
namespace APIs = java::details::APIs;

// An attached thread for the whole benchmark, or the skip saying why not.
bool attach(benchmark::State& state, JAPI& api) {
  if (!java::testing::embeddedJava()) {
    state.SkipWithError(java::testing::whyNoJava().c_str());
    return false;
  }
  api = JAPI::getEnv("bench", true);
  return true;
}

struct Count {
  long count;
};
thread_local Count* counted = nullptr;

void BM_JAPI_GetEnv(benchmark::State& state) {
  JAPI outer = JAPI::getEnv("bench", true);
  if (!attach(state, outer)) return;
  for (auto _ : state) {
    JAPI api = JAPI::getEnv("bench", true);
    benchmark::DoNotOptimize(api.env());
  }
}
BENCHMARK(BM_JAPI_GetEnv);

void BM_ThreadLocal_ReadIncrement(benchmark::State& state) {
  Count own{1};
  counted = &own;
  for (auto _ : state) {
    Count* record = counted;
    benchmark::DoNotOptimize(record);
    ++record->count;
    benchmark::ClobberMemory();
    --record->count;
  }
  counted = nullptr;
}
BENCHMARK(BM_ThreadLocal_ReadIncrement);

// A boxed Integer to hash.
Local<APIs::Object> integer(const JAPI& api) {
  return Method<Local<APIs::Object>, MethodCategory::Constructor>::Bound(api, JAPI::integerClass.get(),
                                                                        JAPI::integer_constructor)(12345);
}

void BM_BoundMethod_HashCode(benchmark::State& state) {
  JAPI api = JAPI::getEnv("bench", true);
  if (!attach(state, api)) return;
  const Local<APIs::Object> value = integer(api);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        Method<int, MethodCategory::Instance>::Bound(api, value.get(), JAPI::object_hashCode)());
  }
}
BENCHMARK(BM_BoundMethod_HashCode);

void BM_RawJNI_CallIntMethod(benchmark::State& state) {
  JAPI api = JAPI::getEnv("bench", true);
  if (!attach(state, api)) return;
  const Local<APIs::Object> value = integer(api);
  JNIEnv* env = api.env();
  for (auto _ : state) {
    jint hash = env->CallIntMethod(value.get(), JAPI::object_hashCode);
    if (env->ExceptionCheck()) state.SkipWithError("hashCode failed");
    benchmark::DoNotOptimize(hash);
  }
}
BENCHMARK(BM_RawJNI_CallIntMethod);

void BM_TransformException_IllegalArgument(benchmark::State& state) {
  JAPI api = JAPI::getEnv("bench", true);
  if (!attach(state, api)) return;
  JNIEnv* env = api.env();
  for (auto _ : state) {
    env->ThrowNew(JAPI::illegalArgumentExceptionClass.get(), "bad value");
    try {
      JAPI::transformExceptionImpl(api);
    } catch (const java::IllegalArgumentException& e) {
      benchmark::DoNotOptimize(e.message.size());
    }
  }
}
BENCHMARK(BM_TransformException_IllegalArgument);

void BM_HandWritten_IllegalArgument(benchmark::State& state) {
  JAPI api = JAPI::getEnv("bench", true);
  if (!attach(state, api)) return;
  JNIEnv* env = api.env();
  for (auto _ : state) {
    env->ThrowNew(JAPI::illegalArgumentExceptionClass.get(), "bad value");
    jthrowable thrown = env->ExceptionOccurred();
    env->ExceptionClear();
    auto message = static_cast<jstring>(env->CallObjectMethod(thrown, JAPI::throwable_getMessage));
    if (env->IsInstanceOf(thrown, JAPI::illegalArgumentExceptionClass.get())) {
      const char* chars = env->GetStringUTFChars(message, nullptr);
      std::string text(chars);
      benchmark::DoNotOptimize(text.size());
      env->ReleaseStringUTFChars(message, chars);
    }
    env->DeleteLocalRef(message);
    env->DeleteLocalRef(thrown);
  }
}
BENCHMARK(BM_HandWritten_IllegalArgument);

Global<APIs::Object> shared;

void BM_Global_CopyDrop(benchmark::State& state) {
  JAPI api = JAPI::getEnv("bench", true);
  if (!attach(state, api)) return;
  static const bool made = [&] {
    shared = Global<APIs::Object>(integer(api));
    return true;
  }();
  benchmark::DoNotOptimize(made);
  for (auto _ : state) {
    Global<APIs::Object> copy = shared;
    benchmark::DoNotOptimize(copy.get());
  }
}
BENCHMARK(BM_Global_CopyDrop)->Threads(8)->UseRealTime();

std::shared_ptr<int> sharedInt = std::make_shared<int>(12345);

void BM_SharedPtr_CopyDrop(benchmark::State& state) {
  for (auto _ : state) {
    std::shared_ptr<int> copy = sharedInt;
    benchmark::DoNotOptimize(copy.get());
  }
}
BENCHMARK(BM_SharedPtr_CopyDrop)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
