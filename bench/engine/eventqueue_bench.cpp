// The best-effort event queue of an output bridge against a hand-written
// queue, both handing batches of 1000 events to the same Java receiver that
// only counts them.
//
// One round: a message of 1000 event texts shown to the queue, whose thread
// builds the Java String[] and calls handleEvents; the round ends when the
// queue is empty and no batch is with Java. The baseline copies the same
// texts into a std::deque<std::string>, takes them off into a batch, builds
// the String[] and calls handleEvents on the benchmark's own thread.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <jni.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "java/bridges/EventQueue.h"
#include "java/bridges/ZavuvivivuOutputBridge.h"
#include "javalink/JAPI.h"
#include "message/EventSeq.h"
#include "message/Message.h"

namespace {

using com::veloq::AutoMutex;
using com::veloq::IntrusivePtr;
namespace jt = com::veloq::zavuvivivu::jtransport;
using java::details::JAPI;

constexpr unsigned kRound = 1000;

// The Java side: a virtual machine with the transports' archive and the
// counting receiver on its class path.
struct Java {
  Java() {
    void* library = ::dlopen(VQ_TEST_LIBJVM, RTLD_NOW | RTLD_GLOBAL);
    auto create = reinterpret_cast<jint (*)(JavaVM**, void**, void*)>(::dlsym(library, "JNI_CreateJavaVM"));
    if (create == nullptr) std::abort();
    static std::string classPath = std::string("-Djava.class.path=").append(VQ_BENCH_CLASSPATH);
    JavaVMOption options[] = {{const_cast<char*>("-Xrs"), nullptr}, {classPath.data(), nullptr}};
    JavaVMInitArgs args{JNI_VERSION_1_8, 2, options, JNI_FALSE};
    JAPI::initVM(create, args);
    api = new JAPI(JAPI::getEnv("bench", true));
    JNIEnv* env = api->env();
    jclass receiverInterface = env->FindClass("com/veloq/zavuvivivu/generictransport/EventReceiver");
    jclass counting = env->FindClass("com/veloq/zavuvivivu/jtransport/test/CountingReceiver");
    if (receiverInterface == nullptr || counting == nullptr) std::abort();
    handleEvents = env->GetMethodID(receiverInterface, "handleEvents", "([Ljava/lang/String;J)V");
    jt::ZavuvivivuOutputBridge::eventReceiverHandleEvents = handleEvents;
    receiver = env->NewGlobalRef(env->NewObject(counting, env->GetMethodID(counting, "<init>", "()V")));
    events = env->GetMethodID(counting, "events", "()J");
  }
  long counted() { return api->env()->CallLongMethod(receiver, events); }

  JAPI* api;
  jmethodID handleEvents;
  jmethodID events;
  jobject receiver;
};

Java& java() {
  static Java* instance = new Java;
  return *instance;
}

// The bridge as the queue sees it: no engine, the counting receiver.
class BenchBridge : public jt::EventQueueOwner {
 public:
  const std::string& ownerName() const override { return name_; }
  uint64_t acknowledged() const override { return 0; }
  void setAcknowledged(uint64_t) override {}
  void acknowledgedChanged() override {}
  void acknowledgeToEngine(uint64_t) override {}
  jobject receiverObject() const override { return java().receiver; }
  void announceDestroy(const JAPI&) override {}

 private:
  std::string name_ = "bench";
};

std::vector<std::string> texts() {
  std::vector<std::string> all;
  for (unsigned i = 0; i < kRound; ++i) all.push_back("com.example.Tick(\"ABC\"," + std::to_string(i) + ",101.25)");
  return all;
}

com::veloq::message::Message* messageOf(uint64_t first, const std::vector<std::string>& all) {
  auto* events = new com::veloq::message::EventSeq(0, kRound, true);
  for (const std::string& text : all) {
    events->events[events->count++] = com::veloq::message::EventMessage(text.c_str(), "out");
  }
  return new com::veloq::message::Message(first, events);
}

void BM_EventQueue_ShowAndSend1000(benchmark::State& state) {
  java();
  const std::vector<std::string> all = texts();
  BenchBridge bridge;
  IntrusivePtr<jt::EventQueue<jt::BEST_EFFORT>> queue(new jt::EventQueue<jt::BEST_EFFORT>(bridge, false), "bench");
  queue->start();
  const long before = java().counted();
  uint64_t first = 1;
  for (auto _ : state) {
    state.PauseTiming();
    com::veloq::message::Message* message = messageOf(first, all);
    state.ResumeTiming();
    queue->show(*message, false);
    {
      AutoMutex held(&queue->mutex());
      while (queue->size() > 0 || queue->isSending()) queue->condition().wait();
    }
    state.PauseTiming();
    delete message;
    first += kRound;
    state.ResumeTiming();
  }
  queue->stop();
  if (java().counted() - before != static_cast<long>(first - 1)) state.SkipWithError("events were lost");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRound);
}
BENCHMARK(BM_EventQueue_ShowAndSend1000)->Unit(benchmark::kMicrosecond);

void BM_DequeAndJNI_ShowAndSend1000(benchmark::State& state) {
  Java& j = java();
  const std::vector<std::string> all = texts();
  JNIEnv* env = j.api->env();
  jclass stringClass = env->FindClass("java/lang/String");
  std::deque<std::string> pending;
  uint64_t first = 1;
  for (auto _ : state) {
    state.PauseTiming();
    com::veloq::message::Message* message = messageOf(first, all);
    state.ResumeTiming();
    const com::veloq::message::EventSeq* events = message->getEventSeq();
    for (uint64_t i = 0; i < events->count; ++i) pending.emplace_back(events->events[i].text.c_str());
    std::vector<std::string> batch(pending.begin(), pending.end());
    pending.clear();
    jobjectArray array = env->NewObjectArray(static_cast<jsize>(batch.size()), stringClass, nullptr);
    for (size_t i = 0; i < batch.size(); ++i) {
      jstring text = env->NewStringUTF(batch[i].c_str());
      env->SetObjectArrayElement(array, static_cast<jsize>(i), text);
      env->DeleteLocalRef(text);
    }
    env->CallVoidMethod(j.receiver, j.handleEvents, array, static_cast<jlong>(first));
    env->DeleteLocalRef(array);
    state.PauseTiming();
    delete message;
    first += kRound;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRound);
}
BENCHMARK(BM_DequeAndJNI_ShowAndSend1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
