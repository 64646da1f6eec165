// Routing from a Java application's agenda, in a started engine with the
// benchmark application Five, against its baseline in the same run:
// - ZIvoApplication_ProcessAgendaRoute: processAgenda of an agenda of 1,000
//   route items, each the same Java com.b.Five of five fields (string,
//   integer, float, boolean, integer): per item the Java event converted
//   into an ROZ event through its mapping and put on the main context's
//   fast-track queue; then the main context runs the routed events.
// - ROZ_MonitorRoute: a ROZ monitor's listener that routes the same 1,000
//   events (the same field values) when one com.b.Go arrives; then the main
//   context runs them.
// Both start on the main context and end when it has run every routed event
// (no listener takes them: Five's listens for "ACME" only). Items are routed
// events.
#include <benchmark/benchmark.h>
#include <jni.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "JavaApplicationEngine.h"
#include "events/EventParser.h"
#include "java/applications/ZIvoApplication.h"
#include "types/NameStore.h"

namespace com::veloq::zavuvivivu {
namespace {

using benchsupport::JavaApplicationEngine;
using java::details::JAPI;

constexpr int kBatch = 1000;

const char kRouter[] =
    "package com.b;\n"
    "event Go {}\n"
    "monitor FiveRouter {\n"
    "  action onload() {\n"
    "    on all Go() {\n"
    "      integer i := 0;\n"
    "      while i < 1000 {\n"
    "        route Five(\"route\", 100, 101.25, true, 7);\n"
    "        i := i + 1;\n"
    "      }\n"
    "    }\n"
    "  }\n"
    "}\n";

struct Setup {
  Setup() {
    std::string failure = engine.inject(JavaApplicationEngine::archive("five"), "five.jar");
    if (failure.empty()) {
      std::vector<std::string> warnings, errors;
      JavaApplicationEngine::engine().injectMonitor(kRouter, warnings, errors, "router.mon");
      if (!errors.empty()) failure = errors[0];
    }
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
    const auto fiveType = application->getEventClass(api, "com.b.Five");
    jclass fiveClass = fiveType.get();
    jobject five = env->NewObject(fiveClass, env->GetMethodID(fiveClass, "<init>", "()V"));
    env->SetObjectField(five, env->GetFieldID(fiveClass, "sym", "Ljava/lang/String;"), env->NewStringUTF("route"));
    env->SetLongField(five, env->GetFieldID(fiveClass, "qty", "J"), 100);
    env->SetDoubleField(five, env->GetFieldID(fiveClass, "price", "D"), 101.25);
    env->SetBooleanField(five, env->GetFieldID(fiveClass, "buy", "Z"), JNI_TRUE);
    env->SetLongField(five, env->GetFieldID(fiveClass, "seq", "J"), 7);
    auto route = static_cast<jclass>(ZIvo::agendaRouteEventClass.get());
    const jmethodID construct = env->GetMethodID(route, "<init>", "(Lcom/veloq/zivo/Event;)V");
    jobjectArray items = env->NewObjectArray(kBatch, route, nullptr);
    for (int i = 0; i < kBatch; ++i) env->SetObjectArrayElement(items, i, env->NewObject(route, construct, five));
    if (env->ExceptionCheck()) {
      why = "cannot make the agenda";
      return;
    }
    agenda = static_cast<jobjectArray>(env->NewGlobalRef(items));
  }

  JavaApplicationEngine engine;
  std::string why;
  ZIvoApplication* application = nullptr;
  jobjectArray agenda = nullptr;
};

Setup& setup() {
  static Setup* instance = new Setup();
  return *instance;
}

// Runs start on the main context per iteration, then waits until the main
// context has run what it routed.
template <typename Start>
void routing(benchmark::State& state, Start start) {
  Setup& s = setup();
  if (!s.why.empty()) {
    state.SkipWithError(s.why.c_str());
    return;
  }
  for (auto _ : state) {
    testsupport::runOn(*Context::getMainContext(), [&](Context* main) { start(s, main); });
    JavaApplicationEngine::settle();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBatch);
}

void BM_ZIvoApplication_ProcessAgendaRoute(benchmark::State& state) {
  routing(state, [](Setup& s, Context*) {
    JAPI api = JAPI::getEnv("bench", true);
    if (!s.application->processAgenda(api, s.agenda)) std::abort();
  });
}
BENCHMARK(BM_ZIvoApplication_ProcessAgendaRoute)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ROZ_MonitorRoute(benchmark::State& state) {
  routing(state, [](Setup&, Context* main) {
    NameStoreReadLock lock(false, false);
    main->injectFastTrackEvent(EventParser::parse(0, "", "com.b.Go()", lock, false, false, false, nullptr, nullptr,
                                                  nullptr));
  });
}
BENCHMARK(BM_ROZ_MonitorRoute)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace com::veloq::zavuvivivu

BENCHMARK_MAIN();
