// A Java transport's call of a C decoder through its proxy (the native
// EventDecoderProxy_sendTransportEvent, forwarding to a C decoder that only
// counts) against the same Java call of a decoder whose registered native
// method is empty, in the same run. Both go through one Java loop
// (test.CallLoopTransport.send, an interface call per event) of kCalls
// calls per iteration, on a thread attached to the virtual machine the
// adapter library starts; the proxy is the one the transport wrapper made
// when the C decoder was added.
#include <benchmark/benchmark.h>

#include "JavaPluginBench.h"

namespace {

constexpr jint kCalls = 10000;

// A C decoder that counts what it is sent.
struct CountingDecoder {
  VQ_EventDecoder decoder{nullptr, &kFunctions};
  uint64_t events = 0;

  static VQ_EventCodecError count(VQ_EventDecoder* self, void* /*event*/, VQ_TimestampSet* stamps) {
    VQ_TimestampSet_dtor(stamps);
    ++reinterpret_cast<CountingDecoder*>(self)->events;
    return 0;
  }
  static constexpr VQ_EventDecoderFunctions kFunctions = {&count, nullptr, nullptr,
                                                          [](VQ_EventDecoder*) { return ""; }};
};

void JNICALL emptyNative(JNIEnv*, jobject, jobject, jobject) {}

// Global references to what the loop calls, or why there are none.
struct Setup {
  Setup() {
    if (!plugins.failure().empty()) {
      failure = plugins.failure();
      return;
    }
    transport = plugins.transport("test.CallLoopTransport");
    if (transport == nullptr) {
      failure = plugins.failure();
      return;
    }
    transport->functions->addEventDecoder(transport, "counting", &counting.decoder);
    env = JAPIOld::attachCurrentThread();  // adding a decoder detached the thread
    if (env == nullptr) {
      failure = "Java is not available";
      return;
    }
    env->PushLocalFrame(16);  // the look-ups' local references
    if (!find()) {
      env->ExceptionClear();
      failure = "the call loop's Java members are missing";
    }
    env->PopLocalFrame(nullptr);
  }

  // The proxy the wrapper handed the transport, the loop and the empty decoder.
  bool find() {
    jobject object = JTransport_getJObject(transport);
    jclass cls = env->GetObjectClass(object);
    jmethodID decoderMethod =
        env->GetMethodID(cls, "decoder", "(Ljava/lang/String;)Lcom/veloq/vud/plugin/EventDecoder;");
    send = env->GetStaticMethodID(cls, "send", "(Lcom/veloq/vud/plugin/EventDecoder;Ljava/lang/Object;I)V");
    if (decoderMethod == nullptr || send == nullptr) return false;
    loopClass = static_cast<jclass>(env->NewGlobalRef(cls));
    jstring name = env->NewStringUTF("counting");
    proxy = env->NewGlobalRef(env->CallObjectMethod(object, decoderMethod, name));
    if (proxy == nullptr) return false;

    // The empty decoder's class comes from the transport's class loader.
    jclass loaderClass = env->FindClass("java/lang/ClassLoader");
    jmethodID loadClass = env->GetMethodID(loaderClass, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;");
    jobject loader = JAPIOld::getClassLoader(env, cls);
    auto empty = static_cast<jclass>(
        env->CallObjectMethod(loader, loadClass, env->NewStringUTF("test.CallLoopTransport$EmptyDecoder")));
    if (empty == nullptr) return false;
    const JNINativeMethod native{const_cast<char*>("sendTransportEvent"),
                                 const_cast<char*>("(Ljava/lang/Object;Lcom/veloq/util/TimestampSet;)V"),
                                 reinterpret_cast<void*>(&emptyNative)};
    if (env->RegisterNatives(empty, &native, 1) != 0) return false;
    emptyDecoder = env->NewGlobalRef(env->NewObject(empty, env->GetMethodID(empty, "<init>", "()V")));
    event = env->NewGlobalRef(env->NewStringUTF("payload"));
    return emptyDecoder != nullptr && event != nullptr;
  }

  void run(benchmark::State& state, jobject decoder) {
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      return;
    }
    for (auto _ : state) {
      env->CallStaticVoidMethod(loopClass, send, decoder, event, kCalls);
      if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
        state.SkipWithError("the loop threw");
        return;
      }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCalls);
  }

  vqiaf_bench::JavaPlugins plugins;
  std::string failure;
  VQ_EventTransport* transport = nullptr;
  CountingDecoder counting;
  JNIEnv* env = nullptr;
  jclass loopClass = nullptr;
  jmethodID send = nullptr;
  jobject proxy = nullptr;
  jobject emptyDecoder = nullptr;
  jobject event = nullptr;
};

Setup& setup() {
  static Setup made;
  return made;
}

void BM_DecoderProxy_Call(benchmark::State& state) {
  Setup& s = setup();
  const uint64_t before = s.counting.events;
  s.run(state, s.proxy);
  if (s.failure.empty() && s.counting.events - before != static_cast<uint64_t>(state.iterations()) * kCalls) {
    state.SkipWithError("the C decoder missed calls");
  }
}
BENCHMARK(BM_DecoderProxy_Call);

void BM_EmptyNative_Call(benchmark::State& state) { setup().run(state, setup().emptyDecoder); }
BENCHMARK(BM_EmptyNative_Call);

}  // namespace

BENCHMARK_MAIN();
