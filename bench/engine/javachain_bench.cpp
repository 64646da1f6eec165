// Java connectivity plug-ins in a started engine, against their baseline in
// the same run and the same Java virtual machine:
// - JavaChain: a ROZ monitor sends rounds of 1000 ticks through a static
//   "veloq.eventString" chain, the Java test renaming codec (which renames
//   nothing here) and the Java test transport writing each batch's texts to
//   a loopback stream socket; the round ends when the socket's reader has
//   every line.
// - JavaLoop: the same lines, "Tick(n)\n" for the same n, written to the
//   same reader by a plain Java loop (TickWriter.writeTicks) called once
//   per round, with the argument's number of lines in each write: 1 as a
//   transport writing each message on its own, 1000 as one writing a whole
//   round at once (the test transport writes each batch at once, and the
//   engine's batches are as large as what is queued).
// Items are events.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "../ConnectivityRun.h"
#include "connectivity/java/JavaShims.h"
#include "javalink/JavaException.h"

namespace com::veloq::zavuvivivu {
namespace {

namespace cx = com::tarnwell::connectivity10_11_1;
using java::details::Global;
using java::details::JAPI;
using java::details::Local;
namespace APIs = java::details::APIs;
using testsupport::LoopbackSink;

constexpr long kRound = 1000;
const char* const kOut = "benchOut";

std::string javaEntry(const char* className) {
  return std::string("{class: com.veloq.connectivity.tests.") + className + ", classpath: \"" + VQ_TEST_CLASSES_JAR +
         "\"}";
}

struct Setup {
  Setup() : sink(LoopbackSink::kStream, false), run(start(sink)) {}

  static bench::ConnectivityRun& start(LoopbackSink& sink) {
    // The build tree is the installation; the JDK the build found is the
    // engine's Java.
    ::setenv("VELOQ_HOME", VQ_TEST_BUILD_HOME, 1);
    ::setenv("JAVA_HOME", VQ_TEST_JAVA_HOME, 1);
    return bench::ConnectivityRun::start(
        "chainLinkPlugins:\n"
        "  rename: " + javaEntry("RenamingCodec") + "\n"
        "  loop: " + javaEntry("LoopbackTransport") + "\n"
        "startChains:\n"
        "  bench:\n"
        "    - veloq.eventString: {subscribeChannels: [" + std::string(kOut) + "]}\n"
        "    - rename: {from: Nothing, to: Else}\n"
        "    - loop: {port: " + std::to_string(sink.port()) + ", echo: false}\n");
  }

  LoopbackSink sink;
  bench::ConnectivityRun& run;
  long first = 0;
};

Setup& setup() {
  static Setup* instance = new Setup();
  return *instance;
}

// The baseline's Java class, loaded from the test classes' archive.
struct JavaLoop {
  explicit JavaLoop(const JAPI& japi) {
    JNIEnv* env = japi.env();
    const Local<APIs::Class> util = japi.findClass("com.veloq.util.JVMUtil");
    const jmethodID createLoader = env->GetStaticMethodID(static_cast<jclass>(util.get()), "createJAPIClassLoader",
                                                          "([Ljava/lang/String;)Ljava/net/URLClassLoader;");
    const Local<APIs::Object> paths(
        env->NewObjectArray(1, static_cast<jclass>(cx::BaseJavaShim::stringClass.get()), nullptr), &japi, true);
    const Local<APIs::Object> jar(env->NewStringUTF(VQ_TEST_CLASSES_JAR), &japi, true);
    env->SetObjectArrayElement(static_cast<jobjectArray>(paths.get()), 0, jar.get());
    const Local<APIs::Object> loader(
        env->CallStaticObjectMethod(static_cast<jclass>(util.get()), createLoader, paths.get()), &japi, true);
    if (env->ExceptionCheck()) JAPI::transformExceptionImpl(japi);
    const Local<APIs::Class> loaderClass(env->GetObjectClass(loader.get()), &japi, true);
    const jmethodID loadClass =
        env->GetMethodID(loaderClass.get(), "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;");
    const Local<APIs::Object> name(env->NewStringUTF("com.veloq.connectivity.tests.TickWriter"), &japi, true);
    cls = Global<APIs::Class>(Local<APIs::Class>(
        static_cast<jclass>(env->CallObjectMethod(loader.get(), loadClass, name.get())), &japi, true));
    if (env->ExceptionCheck()) JAPI::transformExceptionImpl(japi);
    writeTicks = env->GetStaticMethodID(cls.get(), "writeTicks", "(IJII)V");
    if (env->ExceptionCheck()) JAPI::transformExceptionImpl(japi);
  }

  Global<APIs::Class> cls;
  jmethodID writeTicks = nullptr;
};

void BM_JavaChain_LoopbackEvents(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    if (!s.run.roundOfEvents(kOut, kRound, s.sink, s.first)) state.SkipWithError("events did not arrive");
    s.first += kRound;
  }
  state.SetItemsProcessed(state.iterations() * kRound);
}

void BM_JavaLoop_LoopbackEvents(benchmark::State& state) {
  Setup& s = setup();
  const JAPI japi = JAPI::getEnv("bench", false);
  const JavaLoop loop(japi);
  for (auto _ : state) {
    const size_t target = s.sink.count() + static_cast<size_t>(kRound);
    japi.env()->CallStaticVoidMethod(loop.cls.get(), loop.writeTicks, static_cast<jint>(s.sink.port()),
                                     static_cast<jlong>(s.first), static_cast<jint>(kRound),
                                     static_cast<jint>(state.range(0)));
    if (japi.env()->ExceptionCheck()) JAPI::transformExceptionImpl(japi);
    if (!s.sink.waitForLines(target, std::chrono::minutes(1))) state.SkipWithError("lines did not arrive");
    s.first += kRound;
  }
  state.SetItemsProcessed(state.iterations() * kRound);
}

BENCHMARK(BM_JavaChain_LoopbackEvents)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JavaLoop_LoopbackEvents)->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace com::veloq::zavuvivivu

VQ_CONNECTIVITY_BENCHMARK_MAIN()
