// A ten-field normalised event to Java and back, as the Java codec wrapper
// converts it (JNormalisedEvent::convertToJava, then convertFromJava into a
// new C event), against a hand-written JNI loop in the same run that builds
// two String arrays of the same keys and values from the same C event
// (NewObjectArray, NewStringUTF) and reads them back into a new C event
// (GetObjectArrayElement, GetStringUTFChars). The virtual machine is the
// one the adapter library starts.
#include <benchmark/benchmark.h>

#include "JPlugin.h"
#include "JavaPluginBench.h"
#include "JValueConverters.h"

namespace {

const char* const kFields[][2] = {
    {"sym", "ACME"}, {"venue", "XLON"}, {"trader", "jdoe"}, {"note", "urgent"}, {"qty", "1500"},
    {"id", "9876543"}, {"seq", "42"},     {"px", "101.25"},   {"limit", "102.5"}, {"buy", "true"},
};

// The started virtual machine (the calling thread attached) and the event.
struct Setup {
  Setup() {
    if (!plugins.failure().empty()) {
      failure = plugins.failure();
      return;
    }
    try {
      JPlugin::initVM();
    } catch (const std::exception& e) {
      failure = e.what();
      return;
    }
    env = JAPIOld::attachCurrentThread();
    event = VQ_NormalisedEvent_ctor();
    for (const auto& field : kFields) event->functions->addQuick(event, field[0], field[1]);
  }

  vqiaf_bench::JavaPlugins plugins;
  std::string failure;
  JNIEnv* env = nullptr;
  VQ_NormalisedEvent* event = nullptr;
};

Setup& setup() {
  static Setup made;
  return made;
}

void BM_JNormalisedEvent_RoundTrip(benchmark::State& state) {
  Setup& s = setup();
  if (!s.failure.empty()) {
    state.SkipWithError(s.failure.c_str());
    return;
  }
  for (auto _ : state) {
    jobject java = JNormalisedEvent::convertToJava(s.env, s.event);
    VQ_NormalisedEvent* back = JNormalisedEvent::convertFromJava(s.env, java);
    s.env->DeleteLocalRef(java);
    benchmark::DoNotOptimize(back);
    VQ_NormalisedEvent_dtor(back);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_JNormalisedEvent_RoundTrip);

// The UTF-8 text of element i of array and the element (both null for a
// null element); giveBack releases them.
const char* borrowed(JNIEnv* env, jobjectArray array, jsize i, jstring* element) {
  *element = static_cast<jstring>(env->GetObjectArrayElement(array, i));
  return *element == nullptr ? nullptr : env->GetStringUTFChars(*element, nullptr);
}

void giveBack(JNIEnv* env, jstring element, const char* text) {
  if (element == nullptr) return;
  env->ReleaseStringUTFChars(element, text);
  env->DeleteLocalRef(element);
}

void BM_HandWrittenJni_RoundTrip(benchmark::State& state) {
  Setup& s = setup();
  if (!s.failure.empty()) {
    state.SkipWithError(s.failure.c_str());
    return;
  }
  JNIEnv* env = s.env;
  for (auto _ : state) {
    const jsize size = s.event->functions->size(s.event);
    jobjectArray keys = env->NewObjectArray(size, JAPIOld::stringClass, nullptr);
    jobjectArray values = env->NewObjectArray(size, JAPIOld::stringClass, nullptr);
    VQ_NormalisedEventIterator* it = s.event->functions->first(s.event);
    for (jsize i = 0; it != nullptr && it->functions->valid(it); it->functions->next(it), ++i) {
      jstring key = env->NewStringUTF(it->functions->key(it));
      env->SetObjectArrayElement(keys, i, key);
      env->DeleteLocalRef(key);
      if (const char* text = it->functions->value(it)) {
        jstring value = env->NewStringUTF(text);
        env->SetObjectArrayElement(values, i, value);
        env->DeleteLocalRef(value);
      }
    }
    VQ_NormalisedEventIterator_dtor(it);

    VQ_NormalisedEvent* back = VQ_NormalisedEvent_ctor();
    for (jsize i = 0; i < size; ++i) {
      jstring key, value;
      const char* keyText = borrowed(env, keys, i, &key);
      const char* valueText = borrowed(env, values, i, &value);
      back->functions->addQuick(back, keyText, valueText);
      giveBack(env, key, keyText);
      giveBack(env, value, valueText);
    }
    env->DeleteLocalRef(keys);
    env->DeleteLocalRef(values);
    benchmark::DoNotOptimize(back);
    VQ_NormalisedEvent_dtor(back);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_HandWrittenJni_RoundTrip);

}  // namespace

BENCHMARK_MAIN();
