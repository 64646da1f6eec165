// Deliveries to a Java plug-in's event handler, in a started engine with
// Java support, against their baseline in the same run and the same Java
// virtual machine:
// - JPluginEventHandler_ShowMessage: one message of 1024 events ("Tick(5)"
//   on "c") handed to the handler's receiver queue as its job hands it
//   (ZavuvivivuPlugin::EventHandler::showMessage): per event the handler
//   copy under its lock, two Java strings, the call state and the call.
// - JNI_HandleEventLoop: a hand-written JNI loop making the same two
//   strings and calling the same handler's handleEvent 1024 times.
// The handler is the test archive's CountingHandler (NoBlock: no call is
// declared to the scheduler). Items are events.
#include <benchmark/benchmark.h>
#include <jni.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/ZavuvivivuImplementation.h"
#include "java/plugins/ZavuvivivuPlugin.h"
#include "java/plugins/ZavuvivivuPluginEventHandler.h"
#include "javalink/JAPI.h"
#include "logging/LoggingService.h"
#include "message/EventSeq.h"
#include "message/Message.h"
#include "testsupport/EngineLifecycle.h"
#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu {
namespace {

using java::details::JAPI;
using jplugin::ZavuvivivuPlugin;

constexpr unsigned kBatch = 1024;
const char kText[] = "Tick(5)";
const char kChannel[] = "c";

struct Setup {
  Setup() : life(logging::LoggingService::WARN) {
    // The build tree is the installation; the JDK the build found is the
    // engine's Java (its home three levels above lib/server/libjvm.so).
    ::setenv("VELOQ_HOME", VQ_TEST_BUILD_HOME, 1);
    const std::filesystem::path jvm(VQ_TEST_LIBJVM);
    ::setenv("JAVA_HOME", jvm.parent_path().parent_path().parent_path().c_str(), 1);
    life.config().setJavaSupport(true);
    life.config().jvmOptions = {std::string("-Djava.class.path=") + VQ_TEST_CLASSES_JAR};
    life.initialize();
    life.start();
    JAPI api = JAPI::getEnv("bench", true);
    JNIEnv* env = api.env();
    jclass counting = env->FindClass("com/veloq/plugintests/natives/CountingHandler");
    handler = env->NewGlobalRef(env->NewObject(counting, env->GetMethodID(counting, "<init>", "()V")));
    jclass zavuvivivu = env->FindClass("com/veloq/epl/plugin/Zavuvivivu");
    jobjectArray channels = env->NewObjectArray(1, env->FindClass("java/lang/String"), env->NewStringUTF("bench"));
    env->CallStaticVoidMethod(
        zavuvivivu,
        env->GetStaticMethodID(zavuvivivu, "subscribe", "(Lcom/veloq/epl/plugin/EventHandler;[Ljava/lang/String;)V"),
        handler, channels);
    if (env->ExceptionCheck()) std::abort();
    com::veloq::AutoMutex held(&ZavuvivivuPlugin::handlerMutex);
    auto at = ZavuvivivuPlugin::handlers.find(
        ZavuvivivuPlugin::ClassRef(), java::details::Local<java::details::APIs::Object>(handler, &api, false));
    receiver = IntrusivePtr<ZavuvivivuPlugin::EventHandler>(at->receiver(), "bench");
    auto* seq = new message::EventSeq(0, kBatch, true);
    for (unsigned i = 0; i < kBatch; ++i) seq->events[seq->count++] = message::EventMessage(kText, kChannel);
    batch = new message::Message(1, seq);
  }

  testsupport::EngineLifecycle life;
  jobject handler = nullptr;
  IntrusivePtr<ZavuvivivuPlugin::EventHandler> receiver;
  message::Message* batch = nullptr;
};

Setup& setup() {
  static Setup* instance = new Setup();
  return *instance;
}

void BM_JPluginEventHandler_ShowMessage(benchmark::State& state) {
  Setup& s = setup();
  // The thread stays attached, as a scheduler thread running receiver jobs does.
  JAPI api = JAPI::getEnv("bench", true);
  for (auto _ : state) s.receiver->showMessage(*s.batch);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBatch);
}
BENCHMARK(BM_JPluginEventHandler_ShowMessage);

void BM_JNI_HandleEventLoop(benchmark::State& state) {
  Setup& s = setup();
  JAPI api = JAPI::getEnv("bench", true);
  JNIEnv* env = api.env();
  const jmethodID handleEvent = ZavuvivivuPlugin::eventHandler_handleEvent;
  for (auto _ : state) {
    for (unsigned i = 0; i < kBatch; ++i) {
      jstring text = env->NewStringUTF(kText);
      jstring channel = env->NewStringUTF(kChannel);
      env->CallVoidMethod(s.handler, handleEvent, text, channel);
      if (env->ExceptionCheck()) std::abort();
      env->DeleteLocalRef(channel);
      env->DeleteLocalRef(text);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBatch);
}
BENCHMARK(BM_JNI_HandleEventLoop);

}  // namespace
}  // namespace com::veloq::zavuvivivu

BENCHMARK_MAIN();
