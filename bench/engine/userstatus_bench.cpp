// Incrementing a user status value with one subscriber to its channel: the
// whole announcement (the change event's text, its parse and its delivery
// to a test-support queue drained by a consumer thread). The baseline
// updates a std::map under a std::mutex the same way (parse, add, format)
// and sends the same event text through the engine facade's sendEvent to
// the same queue.
#include <benchmark/benchmark.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "DrainedQueue.h"
#include "execution/ChannelConfiguration.h"
#include "core/ZavuvivivuImplementation.h"
#include "events/EventParser.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Executor.h"
#include "types/NameStore.h"
#include "types/NamedObject.h"
#include "types/ZavuvivivuMember.h"

namespace com::veloq::zavuvivivu {
namespace {

const char* const kName = "load";
const char* const kChannel = "com.veloq.UserStatus:load";

void defineTypes() {
  static bool done = [] {
    NameStore::makingBuiltins = false;
    EventParser::init();
    NameStore::Locker locked;
    const char* name = "com.veloq.zavuvivivu.UserStatusChanged";
    auto* type = new ZavuvivivuEventType("UserStatusChanged", NamedObject::createParent(name));
    for (const char* member : {"name", "oldValue", "newValue"}) {
      type->addMember(new ZavuvivivuMember(member, ZavuvivivuType::stringType));
    }
    type->activate();
    return true;
  }();
  (void)done;
}

// The subscriber both sides deliver to, drained for the whole run.
struct Subscriber : bench::DrainedQueue {
  Subscriber() : DrainedQueue("userStatusBench", 62000, kChannel) {}
};

Subscriber& subscriber() {
  defineTypes();
  static Subscriber* instance = new Subscriber();
  return *instance;
}

void BM_Ours_IncrementUserStatus(benchmark::State& state) {
  subscriber();
  auto* engine = ZavuvivivuImplementation::getImpl();
  for (auto _ : state) engine->incrementUserStatus(kName, 1);
}

void BM_Baseline_IncrementUserStatus(benchmark::State& state) {
  subscriber();
  auto* engine = ZavuvivivuImplementation::getImpl();
  std::mutex mutex;
  std::map<std::string, std::string> values;
  const message::ComponentIDTuple sender{7, 1};
  for (auto _ : state) {
    std::string text;
    {
      std::lock_guard<std::mutex> held(mutex);
      std::string& value = values[kName];
      std::string old = value;
      value = std::to_string((value.empty() ? 0 : std::stoll(value)) + 1);
      text = "com.veloq.zavuvivivu.UserStatusChanged(\"" + std::string(kName) + "\",\"" + old + "\",\"" + value + "\")";
    }
    engine->sendEvent(sender, text.c_str(), kChannel);
  }
}

BENCHMARK(BM_Ours_IncrementUserStatus);
BENCHMARK(BM_Baseline_IncrementUserStatus);

}  // namespace
}  // namespace com::veloq::zavuvivivu

BENCHMARK_MAIN();
