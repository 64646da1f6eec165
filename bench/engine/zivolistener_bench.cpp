// A Java listener's delivery of one matched event, in a started engine with
// the benchmark application Five (one listener on every com.b.Five), against
// its baseline in the same run and virtual machine:
// - ZIvoListener_Trigger: the engine listener's trigger with one com.b.Five
//   event of five fields (string, integer, float, boolean, integer) under one
//   name: the event converted into a new Java object through its mapping,
//   the String[] and Event[], "match" on the application object and its
//   (empty) agenda carried out.
// - JNI_NewObjectAndMatch: the same done by hand: NewObject of the Java
//   event class, its five Set...Field calls, the two arrays and the same
//   "match" call with the same expression and listener.
// Both run on the main context, as the engine runs its listeners.
#include <benchmark/benchmark.h>
#include <jni.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "JavaApplicationEngine.h"
#include "events/EventParser.h"
#include "events/ZavuvivivuEvent.h"
#include "java/applications/ZIvoApplication.h"
#include "java/applications/ZIvoListener.h"
#include "types/NameStore.h"
#include "vqtl/Vector.h"

namespace com::veloq::zavuvivivu {
namespace {

using benchsupport::JavaApplicationEngine;
using java::details::JAPI;

constexpr int kBatch = 1000;
const char kEvent[] = "com.b.Five(\"ACME\",100,101.25,true,7)";

struct Setup {
  Setup() {
    const std::string failure = engine.inject(JavaApplicationEngine::archive("five"), "five.jar");
    if (!failure.empty()) {
      why = failure;
      return;
    }
    JavaApplicationEngine::settle();
    // Nothing deletes the application while the process runs.
    application = ZIvo::getApplication("Five").get();
    if (application == nullptr) {
      why = "the application Five is not running";
      return;
    }
    JAPI api = JAPI::getEnv("bench", true);
    JNIEnv* env = api.env();
    javaApplication = env->NewGlobalRef(application->javaApplication());
    expression = env->NewGlobalRef(benchsupport::staticField(env, javaApplication, "com.b.FiveApp", "expression",
                                                             "Lcom/veloq/zivo/EventExpression;"));
    listener = env->NewGlobalRef(benchsupport::staticField(env, javaApplication, "com.b.FiveApp", "listener",
                                                           "Lcom/veloq/zivo/MatchListener;"));
    const std::vector<ZIvoListenerBase*> found = application->findListeners(api, expression);
    if (found.size() != 1) {
      why = "Five has no listener on its expression";
      return;
    }
    engineListener = found[0];
    fiveClass = static_cast<jclass>(env->NewGlobalRef(application->getEventClass(api, "com.b.Five").get()));
    construct = env->GetMethodID(fiveClass, "<init>", "()V");
    sym = env->GetFieldID(fiveClass, "sym", "Ljava/lang/String;");
    qty = env->GetFieldID(fiveClass, "qty", "J");
    price = env->GetFieldID(fiveClass, "price", "D");
    buy = env->GetFieldID(fiveClass, "buy", "Z");
    seq = env->GetFieldID(fiveClass, "seq", "J");
    NameStoreReadLock lock(false, false);
    event = static_cast<ZavuvivivuEvent*>(
        EventParser::parse(0, "", kEvent, lock, false, false, false, nullptr, nullptr, nullptr));
  }

  JavaApplicationEngine engine;
  std::string why;
  ZIvoApplication* application = nullptr;
  jobject javaApplication = nullptr;
  jobject expression = nullptr;
  jobject listener = nullptr;
  jclass fiveClass = nullptr;
  jmethodID construct = nullptr;
  jfieldID sym = nullptr, qty = nullptr, price = nullptr, buy = nullptr, seq = nullptr;
  ZIvoListenerBase* engineListener = nullptr;
  ZavuvivivuEvent* event = nullptr;
};

Setup& setup() {
  static Setup* instance = new Setup();
  return *instance;
}

// Runs body kBatch times on the main context per iteration.
template <typename Body>
void onMainContext(benchmark::State& state, Body body) {
  Setup& s = setup();
  if (!s.why.empty()) {
    state.SkipWithError(s.why.c_str());
    return;
  }
  for (auto _ : state) {
    testsupport::runOn(*Context::getMainContext(), [&](Context*) {
      JAPI api = JAPI::getEnv("bench", true);
      for (int i = 0; i < kBatch; ++i) body(s, api);
    });
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBatch);
}

void BM_ZIvoListener_Trigger(benchmark::State& state) {
  // The names and events as the expression hands them over, made once.
  vqtl::Vector<const char*> names;
  vqtl::Vector<ZavuvivivuEvent*> events;
  names.add("f");
  events.add(setup().event);
  onMainContext(state, [&](Setup& s, const JAPI&) {
    if (!s.engineListener->trigger(names, events).value()) std::abort();
  });
}
BENCHMARK(BM_ZIvoListener_Trigger)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JNI_NewObjectAndMatch(benchmark::State& state) {
  onMainContext(state, [](Setup& s, const JAPI& api) {
    JNIEnv* env = api.env();
    jobject five = env->NewObject(s.fiveClass, s.construct);
    jstring text = env->NewStringUTF("ACME");
    env->SetObjectField(five, s.sym, text);
    env->SetLongField(five, s.qty, 100);
    env->SetDoubleField(five, s.price, 101.25);
    env->SetBooleanField(five, s.buy, JNI_TRUE);
    env->SetLongField(five, s.seq, 7);
    jstring name = env->NewStringUTF("f");
    jobjectArray names = env->NewObjectArray(1, static_cast<jclass>(JAPI::stringClass.get()), name);
    jobjectArray events = env->NewObjectArray(1, static_cast<jclass>(ZIvo::eventClass.get()), five);
    jobject agenda =
        env->CallObjectMethod(s.javaApplication, ZIvo::matchMethod, s.expression, s.listener, names, events);
    if (env->ExceptionCheck()) std::abort();
    for (jobject local : {agenda, static_cast<jobject>(events), static_cast<jobject>(names),
                          static_cast<jobject>(name), static_cast<jobject>(text), five}) {
      env->DeleteLocalRef(local);
    }
  });
}
BENCHMARK(BM_JNI_NewObjectAndMatch)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace com::veloq::zavuvivivu

BENCHMARK_MAIN();
