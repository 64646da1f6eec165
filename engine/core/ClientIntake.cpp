/*
 * Holds the process-wide state by which a stopping server turns client events away: a closed flag,
 * a refusal count and a count of injections under way. Closing does not wait; each Injection
 * object marks its thread and the shared count while it lives, so a stop can close first and then
 * await a count of zero.
 */
#include "core/ClientIntake.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "runtime/EngineLogger.h"
#include "types/NameStore.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

namespace {

std::atomic<bool> isClosed{false};
std::atomic<uint64_t> refusedEvents{0};
std::atomic<bool> refusalsReported{false};
// A count rather than a flag, so nested injections keep the thread marked until the outermost
// ends.
thread_local unsigned servingInjections = 0;

// The injections under way; never destroyed, as a stop may come late in an exit.
struct UnderWay {
  std::mutex mutex;
  std::condition_variable ended;
  unsigned count = 0;
};
UnderWay& underWay() {
  static UnderWay& state = *new UnderWay;
  return state;
}

}  // namespace

void ClientIntake::close() {
  NameStore::cutDeletionsShort();
  // The exchange lets one caller through, so repeated closes log once until open clears the flag.
  if (isClosed.exchange(true)) return;
  engineLog(LoggingService::INFO, "The server is stopping: it takes no more events or injections from its clients");
}

void ClientIntake::open() {
  NameStore::cutDeletionsShort(false);
  isClosed.store(false);
  refusedEvents.store(0);
  refusalsReported.store(false);
}

bool ClientIntake::closed() { return isClosed.load(std::memory_order_acquire); }

void ClientIntake::refuse(uint64_t events) { refusedEvents.fetch_add(events, std::memory_order_relaxed); }

void ClientIntake::reportRefused() {
  const uint64_t events = refusedEvents.load();
  // Zero refusals leave the flag unset, so a later call can still report; after one report,
  // further refusals go unlogged until open.
  if (events == 0 || refusalsReported.exchange(true)) return;
  engineLog(LoggingService::WARN, "The server did not take %lu events that clients sent after its stop began",
            static_cast<unsigned long>(events));
}

ClientIntake::Injection::Injection() {
  ++servingInjections;
  UnderWay& state = underWay();
  std::lock_guard<std::mutex> held(state.mutex);
  ++state.count;
}

ClientIntake::Injection::~Injection() {
  --servingInjections;
  UnderWay& state = underWay();
  std::lock_guard<std::mutex> held(state.mutex);
  if (--state.count == 0) state.ended.notify_all();
}

bool ClientIntake::cutsThisThread() { return servingInjections != 0 && closed(); }

bool ClientIntake::awaitInjections(std::chrono::milliseconds limit) {
  UnderWay& state = underWay();
  std::unique_lock<std::mutex> held(state.mutex);
  // The count is tested before waiting, so an idle server returns true at once; false means the
  // limit passed with injections still running.
  return state.ended.wait_for(held, limit, [&] { return state.count == 0; });
}

ClientIntake::Closed::Closed(uint64_t taken)
    : ZavuvivivuException("the server is stopping: it took the first " + std::to_string(taken) +
                              " events of the stream and no more",
                          "OtherInternalException"),
      taken_(taken) {}

}  // namespace com::veloq::zavuvivivu
