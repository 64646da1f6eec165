// The engine object and the singletons that must exist before it, in their
// order of construction. GCC's init_priority orders them across the
// engine's files: the SQLite check first of all, the built-in types (200)
// after it, then the engine object (300); everything of default priority
// comes later.

#include <new>
#include <utility>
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

// Storage for an object made in its turn of the static initialisation and
// never destroyed: a process may exit without shutting the engine down
// while its clock and messaging threads still reach the engine object and
// its locks. A reference bound to the value is constant-initialised, so it
// is usable before the object's own turn.
template <typename T>
union NeverDestroyed {
  template <typename... Args>
  explicit NeverDestroyed(Args&&... args) {
    ::new (static_cast<void*>(&value)) T(std::forward<Args>(args)...);
  }
  ~NeverDestroyed() {}
  T value;
};

// The locks first: the engine object's constructor takes them.
__attribute__((init_priority(300))) NeverDestroyed<Mutex> contextDirtyObjectsLock(
    "ZavuvivivuImplementation::contextDirtyObjectsMutex");
__attribute__((init_priority(300))) NeverDestroyed<Mutex> externallyClockedLock(
    "ZavuvivivuImplementation::externallyClockedMutex");
__attribute__((init_priority(300))) NeverDestroyed<ZavuvivivuImplementation> engineStorage;
// Re-entrant: a package holds the tick lock across all its members, and a
// clock line in its event member advances time under it on the same thread.
NeverDestroyed<Mutex> timeTickStorage("ZavuvivivuImplementation::timeTickLock", true);
NeverDestroyed<Mutex> logStorage("logMutex");

}  // namespace

Mutex& ZavuvivivuImplementation::contextDirtyObjectsMutex = contextDirtyObjectsLock.value;
Mutex& ZavuvivivuImplementation::externallyClockedMutex = externallyClockedLock.value;
ZavuvivivuImplementation& ZavuvivivuImplementation::zavuvivivuObject = engineStorage.value;
Mutex& EngineState::timeTickLock = timeTickStorage.value;
Mutex& ZavuvivivuImplementation::logMutex = logStorage.value;

// The engine core's own objects; their order relative to other files is
// not relied upon.
LogCoalescer ZavuvivivuImplementation::logCoalescer;
ThreadLocal<Thread> ZavuvivivuImplementation::isInitInjectThread;

}  // namespace com::veloq::zavuvivivu
