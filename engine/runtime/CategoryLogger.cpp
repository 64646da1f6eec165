#include "runtime/CategoryLogger.h"

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "logging/AbstractLoggingService.h"
#include "logging/CustomLogger.h"
#include "logging/MultiReaderSingleWriter.h"
#include "logging/TreeLoggingService.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"
#include "threads/Mutex.h"

namespace com::veloq::zavuvivivu {

namespace {

constexpr char kApplicationEvents[] = "veloq.applicationEvents";

// One category logger and the engine service it was made over. An engine
// service that is no tree (a test's recorder) gets a tree of its own whose
// top node writes through it at its level.
struct BoundLogger {
  BoundLogger(const char* category, logging::LoggingService* engineService, logging::TreeLoggingService* tree,
              std::unique_ptr<logging::TreeLoggingService> ownTree)
      : service(engineService), own(std::move(ownTree)), custom(category, tree, category) {}

  logging::LoggingService* service;
  std::unique_ptr<logging::TreeLoggingService> own;
  logging::CustomLogger custom;
};

// A tree over service: its top node writes through service and follows
// service's threshold.
std::unique_ptr<logging::TreeLoggingService> treeOver(logging::LoggingService* service) {
  auto tree = std::make_unique<logging::TreeLoggingService>();
  tree->lock().writeLock(0);
  if (auto* base = dynamic_cast<logging::AbstractLoggingService*>(service)) {
    int* threshold = nullptr;
    base->AbstractLoggingService::getThreshold(nullptr, &threshold);
    if (threshold != nullptr) tree->updateCachedThreshold(threshold);
  }
  tree->setNodeLoggerLocked(service, false);
  tree->lock().writeUnlock();
  return tree;
}

// The loggers made so far. A caller may still hold a logger made over an
// earlier engine service when a later one replaces it (tests start several
// engines in one process), so none is freed before exit. current is the
// application-events logger of the engine service in use, read without the
// lock on every application-log check.
struct Loggers {
  Mutex lock{"ApplicationEventsLogger"};
  std::vector<std::unique_ptr<BoundLogger>> made;
  std::atomic<BoundLogger*> current{nullptr};
};

// The logger of category over service, made when missing; all.lock held.
BoundLogger* boundLocked(Loggers& all, const char* category, logging::LoggingService* service) {
  for (const std::unique_ptr<BoundLogger>& bound : all.made) {
    if (bound->service == service && bound->custom.category() == category) return bound.get();
  }
  auto* tree = dynamic_cast<logging::TreeLoggingService*>(service);
  std::unique_ptr<logging::TreeLoggingService> own = tree == nullptr ? treeOver(service) : nullptr;
  all.made.push_back(
      std::make_unique<BoundLogger>(category, service, tree != nullptr ? tree : own.get(), std::move(own)));
  return all.made.back().get();
}

Loggers& loggers() {
  static Loggers* all = new Loggers();  // outlives every static destructor that might log
  return *all;
}

}  // namespace

logging::CustomLogger* applicationEventsLogger() {
  logging::LoggingService* service = installedLogger();
  if (service == nullptr) return nullptr;
  Loggers& all = loggers();
  BoundLogger* bound = all.current.load(std::memory_order_acquire);
  if (bound != nullptr && bound->service == service) return &bound->custom;
  AutoMutex held(&all.lock);
  bound = boundLocked(all, kApplicationEvents, service);
  all.current.store(bound, std::memory_order_release);
  return &bound->custom;
}

logging::CustomLogger* categoryLogger(const char* category) {
  logging::LoggingService* service = installedLogger();
  if (service == nullptr) return nullptr;
  Loggers& all = loggers();
  AutoMutex held(&all.lock);
  return &boundLocked(all, category, service)->custom;
}

}  // namespace com::veloq::zavuvivivu
