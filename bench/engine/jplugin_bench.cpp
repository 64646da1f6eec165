// Java ROZ plug-in methods, in a virtual machine of the benchmark's own
// whose class path holds the plug-in support archive and the Java plug-in
// tests' classes.
//
// BM_JPluginMethod_Add against BM_BareJNI_CallStaticLongMethodA: one call of
// the plug-in method `static long add(long, long)` through its ROZ method
// object (call state, argument list, the JNI call, the result), against the
// bare JNI call of the same method, both from the attached benchmark thread.
//
// BM_JPluginMethod_LongSequenceRoundTrip against
// BM_BareJNI_LongArrayRoundTrip: a sequence of 10,000 integers into a Java
// long[] and back into a new sequence through the plug-in conversions,
// against a NewLongArray / SetLongArrayRegion / GetLongArrayRegion loop over
// a C++ vector of the same numbers.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <jni.h>

#include <cstdint>
#include <string>
#include <vector>

#include "java/plugins/JPluginMethod.h"
#include "java/plugins/ZavuvivivuJavaPluginType.h"
#include "javalink/JAPI.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuSequenceType.h"

namespace {

using com::veloq::zavuvivivu::JPluginMethodBase;
using com::veloq::zavuvivivu::NameStore;
using com::veloq::zavuvivivu::ZavuvivivuJavaPluginType;
using com::veloq::zavuvivivu::ZavuvivivuObjectBase;
using com::veloq::zavuvivivu::ZavuvivivuSequence;
using com::veloq::zavuvivivu::ZavuvivivuSequenceType;
using com::veloq::zavuvivivu::ZavuvivivuType;
using com::veloq::zavuvivivu::ZavuvivivuValue;
using java::details::JAPI;

constexpr int64_t kElements = 10000;

// The virtual machine, the plug-in support bound, and the plug-in type of
// the tests' Kinds class; the benchmark thread stays attached.
struct Plugin {
  Plugin() {
    void* library = ::dlopen(VQ_TEST_LIBJVM, RTLD_NOW | RTLD_GLOBAL);
    auto create = reinterpret_cast<jint (*)(JavaVM**, void**, void*)>(::dlsym(library, "JNI_CreateJavaVM"));
    std::string classPath = std::string("-Djava.class.path=").append(VQ_TEST_JAVA_CLASSPATH);
    JavaVMOption options[] = {{const_cast<char*>("-Xrs"), nullptr}, {classPath.data(), nullptr}};
    JavaVMInitArgs args{JNI_VERSION_1_8, 2, options, JNI_FALSE};
    JAPI::initVM(create, args);
    api = new JAPI(JAPI::getEnv("bench", false));
    ZavuvivivuJavaPluginType::initNatives(*api);
    NameStore::Locker locked;
    type = new ZavuvivivuJavaPluginType("com.veloq.tests.plugintype.Kinds");
  }

  JPluginMethodBase* method(const std::string& name) const {
    for (unsigned i = 0; i < type->numMethods(); ++i) {
      if (type->getMethod(i)->getName() == name) return dynamic_cast<JPluginMethodBase*>(type->getMethod(i));
    }
    return nullptr;
  }

  JAPI* api;
  ZavuvivivuJavaPluginType* type;
};

Plugin& plugin() {
  static Plugin* made = new Plugin();  // the machine outlives the benchmarks
  return *made;
}

void BM_JPluginMethod_Add(benchmark::State& state) {
  JPluginMethodBase* add = plugin().method("add");
  ZavuvivivuValue args[2] = {ZavuvivivuValue::fromInt(2), ZavuvivivuValue::fromInt(3)};
  int64_t sum = 0;
  for (auto _ : state) {
    sum += add->methodImplementation(nullptr, args).second.i;
    benchmark::DoNotOptimize(sum);
  }
  if (sum != 5 * static_cast<int64_t>(state.iterations())) state.SkipWithError("wrong sum");
}
BENCHMARK(BM_JPluginMethod_Add);

void BM_BareJNI_CallStaticLongMethodA(benchmark::State& state) {
  JNIEnv* env = plugin().api->env();
  JPluginMethodBase* add = plugin().method("add");
  const auto cls = static_cast<jclass>(plugin().type->getPluginClass().get());
  jvalue args[2];
  args[0].j = 2;
  args[1].j = 3;
  int64_t sum = 0;
  for (auto _ : state) {
    sum += env->CallStaticLongMethodA(cls, add->getMethodId(), args);
    if (env->ExceptionCheck()) state.SkipWithError("Java failed");
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_BareJNI_CallStaticLongMethodA);

void BM_JPluginMethod_LongSequenceRoundTrip(benchmark::State& state) {
  const JAPI& api = *plugin().api;
  JPluginMethodBase* method = plugin().method("ones");
  ZavuvivivuSequenceType* type;
  {
    NameStore::Locker locked;
    type = ZavuvivivuSequenceType::getSequenceType(ZavuvivivuType::integerType, nullptr);
  }
  ZavuvivivuValue numbers;
  type->initialise(numbers, ZavuvivivuObjectBase::nullArgs);
  auto* sequence = static_cast<ZavuvivivuSequence*>(numbers.o);
  sequence->setSize(nullptr, kElements, false);
  for (int64_t i = 0; i < kElements; ++i) (*sequence)[i] = ZavuvivivuValue::fromInt(i);
  const ZavuvivivuJavaPluginType::disc_e disc = ZavuvivivuJavaPluginType::DISC_ARRAY;
  for (auto _ : state) {
    com::veloq::zavuvivivu::jplugin::JavaValue array = JPluginMethodBase::convert(api, type, disc, &numbers, 0);
    ZavuvivivuValue back = method->createSequence(api, nullptr, type, std::move(array.ref));
    benchmark::DoNotOptimize(static_cast<ZavuvivivuSequence*>(back.o)->size());
    // Freeing the new sequence is the engine's business, not the conversion's.
    state.PauseTiming();
    back.o->deepDelete();
    state.ResumeTiming();
  }
  numbers.o->deepDelete();
}
BENCHMARK(BM_JPluginMethod_LongSequenceRoundTrip);

void BM_BareJNI_LongArrayRoundTrip(benchmark::State& state) {
  JNIEnv* env = plugin().api->env();
  std::vector<jlong> numbers(kElements);
  for (int64_t i = 0; i < kElements; ++i) numbers[i] = i;
  for (auto _ : state) {
    jlongArray array = env->NewLongArray(kElements);
    env->SetLongArrayRegion(array, 0, kElements, numbers.data());
    std::vector<jlong> back(env->GetArrayLength(array));
    env->GetLongArrayRegion(array, 0, static_cast<jsize>(back.size()), back.data());
    env->DeleteLocalRef(array);
    benchmark::DoNotOptimize(back.data());
  }
}
BENCHMARK(BM_BareJNI_LongArrayRoundTrip);

}  // namespace

BENCHMARK_MAIN();
