// Deleting and killing names: each deletion is one step against clock
// ticks and injections (under timeTickLock), bracketed in the replay log by
// a started and a done record, and its failure becomes the answer text.
// The start finishes the deletions that a stop cut short before.
#include <string>

#include "execution/ReplayWriter.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "types/CutDeletions.h"
#include "types/DeletionCutShort.h"
#include "types/Monitor.h"
#include "interpreter/CoverageReport.h"
#include "interpreter/DebuggerFacade.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"
#include "types/NameStore.h"
#include "runtime/ZavuvivivuException.h"
#include "vqcommon/vq_utf8.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

namespace {

constexpr const char* kNotUTF8 = "Name is not well-formed UTF-8";

// Writes a started (starting) or done record of one deletion kind.
using RecordWriter = void (ReplayWriter::*)(const char* name, bool starting);

void record(RecordWriter write, const char* name, bool starting) {
  if (ReplayWriter* writer = ZavuvivivuImplementation::replayWriter.load(std::memory_order_acquire)) {
    (writer->*write)(name, starting);
  }
}

void logDeleted(const char* name) {
  if (engineLogEnabled(LoggingService::INFO)) engineLog(LoggingService::INFO, "Deleted %s", name);
}

// deleteName and forceDeleteName.
std::string deleteNamed(const char* name, bool force) {
  RecordWriter write = force ? &ReplayWriter::writeForceDelete : &ReplayWriter::writeDelete;
  AutoMutex ticks(&ZavuvivivuImplementation::timeTickLock);
  Context::injectPendingTimeTicksOnAllInput();
  // The started record comes first, so a replay also sees refused names.
  record(write, name, true);
  if (!vq_isUTF8(name)) return kNotUTF8;
  try {
    NameStore::deleteObject(force, name);
  } catch (const ZavuvivivuException& e) {
    return e.what();
  }
  record(write, name, false);
  logDeleted(name);
  return std::string();
}

// Counts a kill in progress for as long as it lives.
class StoppingCount {
 public:
  StoppingCount() {
    AutoMutex held(&Monitor::stoppingMutex);
    ++Monitor::stopping;
  }
  ~StoppingCount() {
    AutoMutex held(&Monitor::stoppingMutex);
    --Monitor::stopping;
  }
  StoppingCount(const StoppingCount&) = delete;
  StoppingCount& operator=(const StoppingCount&) = delete;
};

}  // namespace

std::string ZavuvivivuImplementation::deleteName(const char* name) {
  return deleteNamed(name != nullptr ? name : "", false);
}

std::string ZavuvivivuImplementation::forceDeleteName(const char* name) {
  return deleteNamed(name != nullptr ? name : "", true);
}

std::string ZavuvivivuImplementation::killName(const char* given) {
  const char* name = given != nullptr ? given : "";
  // A monitor's instances end in their contexts, which the debugger holds
  // together: the kill would wait until it lets them go.
  if (const std::string held = DebuggerFacade::heldRefusal("no monitor ends"); !held.empty()) return held;
  StoppingCount stopping;
  if (engineLogEnabled(LoggingService::INFO)) engineLog(LoggingService::INFO, "killing %s", name);
  // The instances end before the tick lock is taken: they may need clock
  // ticks to get there.
  bool monitor = false;
  try {
    monitor = Monitor::stop(name);
  } catch (const ZavuvivivuException& e) {
    return e.what();
  }
  AutoMutex ticks(&timeTickLock);
  record(&ReplayWriter::writeKill, name, true);
  record(&ReplayWriter::writeKill, name, false);
  if (!vq_isUTF8(name)) return kNotUTF8;
  try {
    // What is not a monitor is deleted as a plain delete does: an event
    // type in use is refused, never deleted with the monitors that use it.
    NameStore::deleteObject(monitor, name);
  } catch (const DeletionCutShort& e) {
    return e.what();
  } catch (const ZavuvivivuException& e) {
    if (!monitor) return e.what();
    // The stop may have taken the name with it already.
  }
  logDeleted(name);
  return std::string();
}

std::string ZavuvivivuImplementation::deleteAllNames() {
  if (engineLogEnabled(LoggingService::INFO)) {
    engineLog(LoggingService::INFO, "deleteAll() called... deleting everything");
  }
  AutoMutex ticks(&timeTickLock);
  Context::injectPendingTimeTicksOnAllInput();
  CoverageReport& coverage = CoverageReport::coverageReport;
  coverage.potentiallyDumpCoverage();
  {
    AutoMutex held(&coverage.mutex);
    coverage.resetLocked(false);
  }
  ReplayWriter* writer = replayWriter.load(std::memory_order_acquire);
  if (writer != nullptr) writer->writeDeleteAll(true);
  auto nextId = [] {
    NameStoreReadLock read(false);
    return NameStore::nextId;
  };
  const uint32_t before = nextId();
  try {
    NameStore::deleteAll();
  } catch (const DeletionCutShort& e) {
    return e.what();
  }
  if (nextId() != before && engineLogEnabled(LoggingService::ERROR)) {
    engineLog(LoggingService::ERROR,
              "Internal error: Objects managed to sneak into namestore during delete all... shouldn't happen");
  }
  if (writer != nullptr) writer->writeDeleteAll(false);
  return std::string();
}

void ZavuvivivuImplementation::finishCutDeletions() {
  for (const CutDeletions::Entry& cut : CutDeletions::takeRecovered()) {
    const char* what = cut.name.empty() ? "everything" : cut.name.c_str();
    if (!cut.name.empty() && NameStore::lookup(cut.name, false) == nullptr) {
      // A cut deletion is recorded while its name is still there: a record
      // of a name the store does not hold was not written so.
      engineLog(LoggingService::WARN,
                "The store records a deletion of %s that a stop cut short, but holds no %s: the record is dropped",
                what, what);
    } else {
      engineLog(LoggingService::INFO, "Finishing the deletion of %s that a stop cut short", what);
      try {
        AutoMutex ticks(&timeTickLock);
        Context::injectPendingTimeTicksOnAllInput();
        if (cut.name.empty()) {
          NameStore::deleteAll();
        } else {
          NameStore::deleteObject(cut.force, cut.name.c_str());
        }
        logDeleted(what);
      } catch (const DeletionCutShort&) {
        // This start's stop cut it short again: its row stays, for the next,
        // and what it holds runs nothing more.
        return;
      } catch (const ZavuvivivuException& e) {
        engineLog(LoggingService::WARN, "The deletion of %s that a stop cut short cannot be finished: %s", what,
                  e.what());
      }
    }
    CutDeletions::finished(cut.name);
  }
  Monitor::releaseDeletionHolds();
}

}  // namespace com::veloq::zavuvivivu
