// The engine object and the singletons that must exist before it, in their
// order of construction. GCC's init_priority orders them across the
// engine's files: the SQLite check first of all, the built-in types (200)
// after it, then the engine object (300); everything of default priority
// comes later.

#include <new>
#include <sqlite3.h>

#include "core/LogCoalescer.h"
#include "core/ZavuvivivuImplementation.h"
#include "platform/Exception.h"

namespace com::veloq::zavuvivivu {

namespace {

// SQLite must be able to run on several threads at once; a library that
// cannot ends the process before main.
struct Initialisation {
  Initialisation() {
    if (sqlite3_threadsafe() == 0) throw com::veloq::Exception("SQLite not compiled thread-safe");
    if (sqlite3_config(SQLITE_CONFIG_SERIALIZED) != SQLITE_OK) {
      throw com::veloq::Exception("Couldn't put SQLite in serialized mode");
    }
  }
};

__attribute__((init_priority(101))) Initialisation sqliteCheck;

}  // namespace

__attribute__((init_priority(300))) Mutex ZavuvivivuImplementation::contextDirtyObjectsMutex(
    "ZavuvivivuImplementation::contextDirtyObjectsMutex");
__attribute__((init_priority(300))) Mutex ZavuvivivuImplementation::externallyClockedMutex(
    "ZavuvivivuImplementation::externallyClockedMutex");
namespace {

// The engine object's storage: made in its turn of the static initialisation,
// never destroyed.
union EngineStorage {
  EngineStorage() { new (&engine) ZavuvivivuImplementation; }
  ~EngineStorage() {}
  ZavuvivivuImplementation engine;
};
__attribute__((init_priority(300))) EngineStorage engineStorage;

}  // namespace

ZavuvivivuImplementation& ZavuvivivuImplementation::zavuvivivuObject = engineStorage.engine;

// The engine core's own objects; their order relative to other files is
// not relied upon.
// Re-entrant: a package holds the tick lock across all its members, and a
// clock line in its event member advances time under it on the same thread.
Mutex ZavuvivivuImplementation::timeTickLock("ZavuvivivuImplementation::timeTickLock", true);
Mutex ZavuvivivuImplementation::logMutex("logMutex");
LogCoalescer ZavuvivivuImplementation::logCoalescer;
ThreadLocal<Thread> ZavuvivivuImplementation::isInitInjectThread;

}  // namespace com::veloq::zavuvivivu
