// NameStore: the process-wide registry of named objects, its locks, and the
// deletion of a named object together with everything it covers.
//
// The tables map full names (borrowing each object's own full-name text) and
// ids to objects. Three locks order every change against event input and
// running ROZ, and are always taken in this order:
//   "NameStore::eventNamesLock"  read side: event input while it resolves and
//                                parses; write side: a deletion while it marks
//                                and hides the dying objects.
//   "NameStore::nonEventMutex"   serialises every change that is not event
//                                input (compilations, deletions, phases).
//   "NameStore::namestoreLock"   read side: lookups and listings; write side:
//                                changes of the tables and the tree.
// NameStore::Locker takes the last two (a compilation holds one throughout);
// NameStoreReadLock takes the read sides of the first (optionally)
// and the last; NameStore::Locker::HoldingParsedEvents the first alone.
//
// deleteObject marks what dies (NamedObject::markDead), hides dying types
// from event parsing, quiesces dying monitors, deletes what depends on the
// object first, then runs a NamedObjectDeleter through every context and
// destroys the object on the context thread that runs it last. No name-store
// lock is held while it waits for contexts. It must not run on a context
// thread. Deletions the engine decides on by itself go through AsyncDeleter,
// one job at a time on the thread "NameStore.AsyncDeleter.Runner".
//
// numDeleters counts the deletions and deleter jobs in flight; the
// persistence thread takes no snapshot while it is not 0.
//
// A stop cuts every deletion short at its next step (cutDeletionsShort): it
// ends with DeletionCutShort, naming how far it got, and what is left of it
// is recorded for the next start (CutDeletions) before the deletion lets
// snapshots be taken again.
//
// Thread safety: every static operation may be called from any thread unless
// its comment says that the caller holds a lock.
#ifndef VQENGINE_TYPES_NAMESTORE_H
#define VQENGINE_TYPES_NAMESTORE_H

#include <atomic>
#include <cstddef>
#include <iosfwd>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "logging/MultiReaderSingleWriter.h"
#include "threads/Mutex.h"
#include "threads/Semaphore.h"
#include "threads/Thread.h"
#include "vqtl/HashMap.h"
#include "vqtl/QueueOpt.h"

namespace com::veloq::zavuvivivu {

class NamedObject;
class NameRoot;
class StallWatch;

class NameStore {
 public:
  using NameTable = vqtl::HashMap<NamedObject*, const char*>;
  using IdTable = vqtl::HashMap<NamedObject*, uint32_t>;

  // The tables, root and locks are made before any other engine object
  // (events/StaticInitialisation.cpp).
  // Registry, maintained by the constructors and destructors of NamedObject.
  static NameTable nameTable;
  static IdTable idTable;
  static uint32_t nextId;
  static bool makingBuiltins;
  static NameRoot* root;

  static MultiReaderSingleWriter eventNamesLock;
  static Mutex nonEventMutex;
  static MultiReaderSingleWriter namestoreLock;

  static std::atomic<int32_t> numDeleters;
  static Semaphore noDeletersSemaphore;

  // Shared by the nested steps of one deletion.
  struct DeleteObjectState {
    std::set<uint32_t> visited;  // ids this deletion has taken up
    uint32_t rootId = 0;         // the object asked for; all bits set for deleteAll
    // What the object asked for covers (itself included), for the count of
    // a deletion cut short: its monitors, those whose instances have ended,
    // and every object.
    std::vector<uint32_t> monitors;
    std::set<uint32_t> ended;
    std::vector<uint32_t> covered;
  };

  // Shared by a deletion, its deleter job and the type being deleted.
  struct DeleteResult {
    std::string name;                   // full name of the type being deleted
    std::atomic<bool> finished{false};  // set when the deleter job ends
    bool succeeded = true;              // under mutex
    Mutex mutex{"DeleteResult::mx"};
    std::set<std::string> holders;  // under mutex: monitors holding an instance via an any
  };

  // Counts one deleter in numDeleters while it lives; posts
  // noDeletersSemaphore when the count drops to 0.
  class ScopedPersistenceDisabler {
   public:
    ScopedPersistenceDisabler();
    ~ScopedPersistenceDisabler();
    ScopedPersistenceDisabler(const ScopedPersistenceDisabler&) = delete;
    ScopedPersistenceDisabler& operator=(const ScopedPersistenceDisabler&) = delete;
  };

  // The change locks: nonEventMutex, then the write side of namestoreLock.
  class Locker {
   public:
    Locker();
    ~Locker();
    Locker(const Locker&) = delete;
    Locker& operator=(const Locker&) = delete;

    // Event input off a context's thread (a connection's reader, a plug-in
    // building the events it sends), while it parses and hands over
    // events: the read side of eventNamesLock alone, held from
    // construction (unless lockNow is false) until release() or the
    // destructor. The input path gives it up while it waits (flushing
    // passes, the tick lock) and takes it again after.
    class HoldingParsedEvents {
     public:
      explicit HoldingParsedEvents(bool lockNow = true);
      ~HoldingParsedEvents();
      HoldingParsedEvents(const HoldingParsedEvents&) = delete;
      HoldingParsedEvents& operator=(const HoldingParsedEvents&) = delete;

      bool isHeld() const { return held_; }
      // Takes the read side unless held already.
      void acquire();
      // Gives it up when held.
      void release();

     private:
      bool held_ = false;
    };
  };

  class AsyncDeleter;

  // Lookups. The Locked forms are for a caller holding namestoreLock.
  static NamedObject* lookup(const std::string& name, bool includeInvisible);
  static NamedObject* lookupLocked(const char* name, bool includeInvisible);
  static NamedObject* lookup(uint32_t id);
  static NamedObject* lookupLocked(uint32_t id);
  // All name-table entries; the caller holds the read side.
  static NameTable::iterator namespaceIterator() { return nameTable.begin(); }
  static NameTable::iterator namespaceEnd() { return nameTable.end(); }
  static uint64_t namespaceSize() { return nameTable.size(); }

  // Registration (the caller of the Locked forms holds the change locks).
  static uint32_t allocIdLocked(NamedObject* object);
  static uint32_t allocId(NamedObject* object);
  static void addNameLocked(const char* fullName, NamedObject* object);
  static void removeNameLocked(const char* fullName);
  static void freeIdLocked(uint32_t id);

  // Parsable state of types (1: events of the type may be parsed).
  static void makeParsableLocked(uint32_t id);
  static void makeParsable(uint32_t id);
  static void makeUnparsableLocked(NamedObject* object);

  // Phases.
  static void finishBuiltins();
  static void finishRecovery();
  static void shutdown();
  // Returns true once no deletion or deleter job is in flight, false when
  // a bound of the calling thread's BoundedWait (its give-up, the stop's
  // deadline) passes first.
  static bool blockUntilNoDeleters();

  // Deletion. The by-name form and deleteAll end with DeletionCutShort
  // once a stop has cut deletions short.
  static void deleteObject(bool force, const char* name);
  static void deleteObject(bool force, uint32_t id, DeleteObjectState& state);
  static void deleteAll();
  // From a stop's beginning every deletion ends at its next step; an
  // engine's start clears the mark (cut false).
  static void cutDeletionsShort(bool cut = true);

  // "NameStore state", a rule, then the tree.
  static void printNameTree(std::ostream& out);
};

// The types a deletion made unparsable; makeAllParsable restores those that
// still exist.
class ScopedNonParsable : public std::vector<uint32_t> {
 public:
  void makeAllParsable();
};

// One queued job of the asynchronous deleter.
class NameStore::AsyncDeleter {
 public:
  AsyncDeleter(std::vector<uint32_t>&& ids, const std::string& description);
  AsyncDeleter(uint32_t id, const std::string& description);
  ~AsyncDeleter();
  AsyncDeleter(const AsyncDeleter&) = delete;
  AsyncDeleter& operator=(const AsyncDeleter&) = delete;

  // Appends a job; never blocks and never drops one (past the queue's
  // maximum the queue grows, with one warning).
  static void submit(const std::shared_ptr<AsyncDeleter>& job);
  static void submit(std::vector<uint32_t>&& ids, const std::string& description);
  static void submit(uint32_t id, const std::string& description);
  // Queues the deletion of a type that lost its last dependant. The job
  // keeps the type when something uses it again by the time it runs (a
  // monitor injected again at once finds its old signature types by name).
  static void submitIfUnused(uint32_t id);

  // Deletes the ids in order; gives up at the first one that a monitor still
  // holds through an any. Posts done on every way out. Once the engine is
  // stopping (SchedulableQueue::shutdownRequested) a job is only counted:
  // stopRunner logs the count once.
  void runJob();

  // Returns true once every job queued before the call (and any they
  // queued) has run; at once when the engine is not running. False when a
  // bound of the calling thread's BoundedWait (its give-up, the stop's
  // deadline) passes first, or watch ends the wait (a context that does not
  // give way, or none at work; see StallWatch). Not on the runner thread.
  static bool flushUntilAsyncDeletersCompleted(StallWatch* watch = nullptr);

  // Starts the runner thread; stop() asks it to end (the caller then joins it
  // with stopRunner()). A process that exits with the runner still up has it
  // stopped and joined at exit, before the queue is destroyed.
  static void init();
  static void stop();
  static void stopRunner();
  // The exit step: stop() and stopRunner() unless called on the runner.
  static void stopAtExit();

  const std::string& getDescription() const { return description; }
  const std::vector<uint32_t>& getIds() const { return ids; }
  Semaphore& getDone() { return done; }

  class Runner : public Thread {
   public:
    Runner();
    void* run() override;
  };

  static constexpr unsigned long kQueueMaximum = 20000;
  using Queue = vqtl::QueueOpt<std::shared_ptr<AsyncDeleter>>;
  // Made in events/StaticInitialisation.cpp.
  static Queue queue;
  static IntrusivePtr<Runner> runner;
  static std::atomic<uint64_t> asyncDeletersStartedCounter;

 private:
  std::string description;
  std::vector<uint32_t> ids;
  bool onlyIfUnused_ = false;
  Semaphore done{0};
  ScopedPersistenceDisabler counted_;
};

// Event input's hold on the names: the read side of NameStore::eventNamesLock
// (when asked), then the read side of NameStore::namestoreLock. A locker made
// with lockNow false takes them on the first acquire() (the event parser does
// so once per batch of lines); the destructor releases what the locker holds.
// It is a class of its own, not one nested in NameStore, so that the event
// batches of the execution layer carry one by a forward declaration.
class NameStoreReadLock {
 public:
  explicit NameStoreReadLock(bool eventNames, bool lockNow = true);
  ~NameStoreReadLock();
  NameStoreReadLock(const NameStoreReadLock&) = delete;
  NameStoreReadLock& operator=(const NameStoreReadLock&) = delete;

  bool isHeld() const { return held_; }
  // Takes the read sides unless this locker holds them already.
  void acquire();
  // Gives them up when held (a caller that waits for context threads
  // must not keep deletions, which need the write sides, waiting), and
  // forgets the name last found: a change may come in between.
  void release();

  // NameStore::lookupLocked(name, false) for the length bytes at name (no
  // terminator needed), while this locker holds the read sides. The
  // lines of a batch mostly name one type, and nothing is renamed or
  // removed while the read side is held, so the last name found is
  // answered again without a look into the table until release().
  NamedObject* lookupHeld(const char* name, size_t length);

 private:
  bool eventNames_;
  bool held_ = false;
  // The name lookupHeld last found, and what it found (null: none).
  std::string lastName_;
  NamedObject* lastFound_ = nullptr;
};

}  // namespace com::veloq::zavuvivivu

#endif
