// ZIvo: the engine's bridge to Java applications, as far as event dispatch
// needs it: the set of loaded applications. Dispatch asks only whether the
// set is empty, on every event, so the size is kept in an atomic that is
// read without the set's lock (relaxed); adding and removing take the lock
// and change the size with it.
//
// Applications are opaque handles here; the Java bridge gives them meaning.
//
// Thread safety: add, remove and contains take the set's mutex; empty() and
// size() are lock-free reads.
#ifndef VQENGINE_CORE_ZIVO_H
#define VQENGINE_CORE_ZIVO_H

#include <atomic>
#include <cstddef>
#include <set>
#include <string>

#include "compiler/CodeSource.h"
#include "threads/Mutex.h"

namespace com::veloq::zavuvivivu {

class Executor;

class ZIvo {
 public:
  ZIvo() = delete;

  class Applications {
   public:
    Applications() : mutex_("ZIvo::applicationsMutex") {}
    Applications(const Applications&) = delete;
    Applications& operator=(const Applications&) = delete;

    // False when application is already loaded.
    bool add(const void* application);
    // Ignores an application that is not loaded.
    void remove(const void* application);
    bool contains(const void* application);

    bool empty() const { return size_.load(std::memory_order_relaxed) == 0; }
    std::size_t size() const { return size_.load(std::memory_order_relaxed); }

   private:
    Mutex mutex_;
    std::set<const void*> applications_;
    std::atomic<std::size_t> size_{0};
  };

  // The engine's loaded Java applications.
  static Applications applications;

  // The Java class that hosts applications (a global reference), or null
  // while the engine runs without Java application support, as it does
  // until the Java bridge sets it.
  static std::atomic<const void*> zivoClass;

  // Loads the Java application a ZIVO source holds, declaring only the
  // names the source may produce, and returns the executor that starts it
  // (or null). The caller holds the name store's non-event mutex and write
  // lock. This engine hosts no Java virtual machine: every call is refused
  // with a ZavuvivivuException ("OtherInternalException").
  static Executor* injectJava(CodeSource::Ref source);

  // The running virtual machine's name and version ("java.vm.name", a
  // blank, "java.runtime.version") as the calling thread's Java environment
  // reads them. Asked only while a virtual machine runs; this engine hosts
  // none yet, so both parts are the texts for an absent property.
  static std::string getJVMNameAndVersion();
};

}  // namespace com::veloq::zavuvivivu

#endif
