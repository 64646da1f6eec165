/*
 * Keeps the named objects of the engine in two tables, by full name and by id, behind shared
 * locks, and deletes an object with all that depends on it. A deletion by name or of everything
 * resolves its targets to ids and shares one DeleteObjectState among the recursive steps that
 * follow. Each step marks and hides under the change locks, gives them up, ends monitors, deletes
 * dependants, and then sends deleter jobs through the contexts until its id is gone. A cut is
 * thrown as an exception from between these steps, and the two outermost forms turn it into a
 * recorded refusal with a count.
 */
#include "types/NameStore.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ostream>
#include <utility>

#include "execution/JavaHooks.h"
#include "execution/Context.h"
#include "types/CutDeletions.h"
#include "types/DeletionCutShort.h"
#include "types/Monitor.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"
#include "threads/BoundedWait.h"
#include "types/NamedObject.h"
#include "types/NamedObjectDeleter.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

// The registry's tables, locks and root are made by the type module's static
// initialisation (events/StaticInitialisation.cpp), before any other static object.
uint32_t NameStore::nextId = 1;
// Stays true until finishBuiltins clears it.
bool NameStore::makingBuiltins = true;
std::atomic<int32_t> NameStore::numDeleters{0};

namespace {

// Stays set until cutDeletionsShort(false), so a deletion that begins after the cut ends at its
// first check as well.
std::atomic<bool> deletionsCut{false};

// Ends a deletion between two of its steps once a stop has begun: each
// step waits for every context, and a large deletion would otherwise hold
// the stop to its time-out. The deletion that asked for it names how far
// it got.
void checkDeletionGoesOn() {
  // Thrown without a text: a nested step doesn't know the progress of the whole, so the outermost
  // form catches this and throws a new one with the count.
  if (deletionsCut.load(std::memory_order_acquire)) throw DeletionCutShort(std::string());
}

// The refusal of a deletion cut short, with what the store keeps of it;
// the rest of the deletion is recorded for the next start.
DeletionCutShort cutShort(const std::string& what, const std::string& name, bool force, const std::string& done) {
  std::string text = "The stop cut the deletion of " + what + " short: " + done;
  // The promise that the next start finishes the deletion is added only when record answers true.
  if (CutDeletions::record(name, force)) {
    text += "; the store keeps the rest of the deletion, and the next start finishes it";
  }
  // The text goes in as an argument, not as the format, because it holds an object's name and a
  // percent sign there would be read as a conversion.
  engineLog(LoggingService::WARN, "%s", text.c_str());
  return DeletionCutShort(text);
}

// countOf(2, 5, "objects were deleted") gives "2 of its 5 objects were deleted".
std::string countOf(size_t done, size_t all, const char* what) {
  return std::to_string(done) + " of its " + std::to_string(all) + " " + what;
}

// The change locks of a deletion step: the write side of eventNamesLock
// (tried for 100 ms at a time, with a 100 ms sleep between tries, so that
// event input is never starved behind a waiting writer), nonEventMutex, the
// write side of namestoreLock. release() gives them back in reverse order.
class DeletionLocks {
 public:
  DeletionLocks() {
    for (;;) {
      try {
        NameStore::eventNamesLock.writeLock(100);
        break;
      } catch (const LockTimeoutException&) {
        Thread::sleep(100);
      }
    }
    // Taken only once the write side of eventNamesLock is won, so the thread holds none of the
    // three locks while it sleeps between tries.
    NameStore::nonEventMutex.lock();
    NameStore::namestoreLock.writeLock(0);
    held_ = true;
  }
  ~DeletionLocks() { release(); }
  DeletionLocks(const DeletionLocks&) = delete;
  DeletionLocks& operator=(const DeletionLocks&) = delete;

  void release() {
    // Makes a second call harmless, so the destructor may follow an explicit release().
    if (!held_) return;
    held_ = false;
    NameStore::namestoreLock.writeUnlock();
    NameStore::nonEventMutex.unlock();
    NameStore::eventNamesLock.writeUnlock();
  }

 private:
  bool held_ = false;
};

// Restores, on every way out of a deletion step, the types it hid.
class ParsableRestorer {
 public:
  explicit ParsableRestorer(ScopedNonParsable& hidden) : hidden_(hidden) {}
  // makeAllParsable takes the change locks itself, so this must run after the step's DeletionLocks
  // are gone; deleteObject confines those to an inner block.
  ~ParsableRestorer() { hidden_.makeAllParsable(); }
  ParsableRestorer(const ParsableRestorer&) = delete;
  ParsableRestorer& operator=(const ParsableRestorer&) = delete;

 private:
  ScopedNonParsable& hidden_;
};

// The set gives sorted names without duplicates: {"b", "a"} becomes "a, b", and an empty set an
// empty text.
std::string joinNames(const std::set<std::string>& names) {
  std::string joined;
  for (const auto& name : names) {
    if (!joined.empty()) joined += ", ";
    joined += name;
  }
  return joined;
}

}  // namespace

NameStore::ScopedPersistenceDisabler::ScopedPersistenceDisabler() { numDeleters.fetch_add(1); }

NameStore::ScopedPersistenceDisabler::~ScopedPersistenceDisabler() {
  // fetch_sub answers the count before the subtraction. With two deleters alive the first to end
  // sees 2 and posts nothing; the second sees 1 and posts.
  if (numDeleters.fetch_sub(1) == 1) noDeletersSemaphore.post();
}

NameStore::Locker::Locker() {
  nonEventMutex.lock();
  namestoreLock.writeLock(0);
}

NameStore::Locker::~Locker() {
  namestoreLock.writeUnlock();
  nonEventMutex.unlock();
}

NameStoreReadLock::NameStoreReadLock(bool eventNames, bool lockNow) : eventNames_(eventNames) {
  if (lockNow) acquire();
}

NameStoreReadLock::~NameStoreReadLock() { release(); }

void NameStoreReadLock::acquire() {
  if (held_) return;
  if (eventNames_) NameStore::eventNamesLock.readLock(false, false);
  NameStore::namestoreLock.readLock(false, false);
  held_ = true;
}

void NameStoreReadLock::release() {
  if (!held_) return;
  // Clearing the pointer is enough to forget the answer: lookupHeld tests it before it compares
  // lastName_, whose old text may stay.
  lastFound_ = nullptr;
  NameStore::namestoreLock.readUnlock();
  if (eventNames_) NameStore::eventNamesLock.readUnlock();
  held_ = false;
}

NameStore::Locker::HoldingParsedEvents::HoldingParsedEvents(bool lockNow) {
  if (lockNow) acquire();
}

NameStore::Locker::HoldingParsedEvents::~HoldingParsedEvents() { release(); }

void NameStore::Locker::HoldingParsedEvents::acquire() {
  if (held_) return;
  eventNamesLock.readLock(false, false);
  held_ = true;
}

void NameStore::Locker::HoldingParsedEvents::release() {
  if (!held_) return;
  eventNamesLock.readUnlock();
  held_ = false;
}

NamedObject* NameStoreReadLock::lookupHeld(const char* name, size_t length) {
  // The lengths are compared first, so memcmp reads no further than either text. A name that was
  // not found leaves lastFound_ null, and the next call for it searches the table again.
  if (lastFound_ != nullptr && length == lastName_.size() && std::memcmp(name, lastName_.data(), length) == 0) {
    return lastFound_;
  }
  // The copy supplies the terminator that lookupLocked needs and the bytes at name may lack.
  lastName_.assign(name, length);
  NamedObject* found = NameStore::lookupLocked(lastName_.c_str(), false);
  // Without the lock the object could be deleted before the next call, so the pointer is not kept
  // then.
  if (held_) lastFound_ = found;
  return found;
}

// The read side covers the search alone, not what the caller does with the answer. A caller that
// needs the object to stay in place holds the lock itself and uses the Locked form.
NamedObject* NameStore::lookup(const std::string& name, bool includeInvisible) {
  namestoreLock.readLock(false, false);
  NamedObject* found = lookupLocked(name.c_str(), includeInvisible);
  namestoreLock.readUnlock();
  return found;
}

NamedObject* NameStore::lookupLocked(const char* name, bool includeInvisible) {
  NameTable::Entry entry = nameTable.find(name);
  if (!entry) return nullptr;
  NamedObject* found = entry.value();
  // An invisible object is answered like a missing one unless the caller asks for invisible ones.
  return includeInvisible || found->visible() ? found : nullptr;
}

NamedObject* NameStore::lookup(uint32_t id) {
  namestoreLock.readLock(false, false);
  NamedObject* found = lookupLocked(id);
  namestoreLock.readUnlock();
  return found;
}

NamedObject* NameStore::lookupLocked(uint32_t id) {
  IdTable::Entry entry = idTable.find(id);
  return entry ? entry.value() : nullptr;
}

uint32_t NameStore::allocIdLocked(NamedObject* object) {
  // Ids start at 1, and freeIdLocked gives no number back for reuse. The by-name deletion can
  // therefore use 0 for "not found", and a higher id means a later registration, which deleteAll
  // relies on for its order.
  uint32_t id = nextId++;
  idTable.add(object, id);
  return id;
}

uint32_t NameStore::allocId(NamedObject* object) {
  Locker locked;
  return allocIdLocked(object);
}

void NameStore::addNameLocked(const char* fullName, NamedObject* object) { nameTable.add(object, fullName); }

void NameStore::removeNameLocked(const char* fullName) { nameTable.remove(fullName); }

void NameStore::freeIdLocked(uint32_t id) { idTable.remove(id); }

void NameStore::makeParsableLocked(uint32_t id) {
  NamedObject* object = lookupLocked(id);
  auto* type = dynamic_cast<ZavuvivivuType*>(object);
  // An id whose object is gone, or is not a type, is passed over. Restoring after a deletion
  // depends on this, since the list of hidden ids may name objects that have died since.
  if (type != nullptr) type->parsableState = 1;
}

void NameStore::makeParsable(uint32_t id) {
  Locker locked;
  makeParsableLocked(id);
}

void NameStore::makeUnparsableLocked(NamedObject* object) {
  auto* type = dynamic_cast<ZavuvivivuType*>(object);
  if (type != nullptr) type->parsableState = 0;
}

void ScopedNonParsable::makeAllParsable() {
  // Nothing was hidden, so the change locks need not be taken.
  if (empty()) return;
  NameStore::Locker locked;
  for (uint32_t id : *this) NameStore::makeParsableLocked(id);
}

namespace {

// Every registered object, in id order (a walk of the table must not
// outlive a change of it).
std::vector<NamedObject*> registeredObjects() {
  std::vector<std::pair<uint32_t, NamedObject*>> byId;
  for (auto& slot : NameStore::idTable) byId.emplace_back(slot.key, slot.value);
  // Ids are unique as table keys, so the order is settled by the id and the pointers are never
  // compared. The result holds plain pointers: no object in it may be destroyed while a caller
  // walks it.
  std::sort(byId.begin(), byId.end());
  std::vector<NamedObject*> objects;
  for (auto& entry : byId) objects.push_back(entry.second);
  return objects;
}

}  // namespace

void NameStore::finishBuiltins() {
  // Cleared before the loop, so whatever initPersistenceSchema runs already sees the builtins as
  // finished.
  makingBuiltins = false;
  for (NamedObject* object : registeredObjects()) {
    auto* dependent = dynamic_cast<ZavuvivivuTypeDependent*>(object);
    if (dependent != nullptr) dependent->initPersistenceSchema();
  }
}

void NameStore::finishRecovery() {
  Locker locked;
  for (NamedObject* object : registeredObjects()) {
    auto* dependent = dynamic_cast<ZavuvivivuTypeDependent*>(object);
    if (dependent != nullptr) dependent->setRoutineIds();
  }
}

void NameStore::shutdown() {
  Locker locked;
  for (NamedObject* object : registeredObjects()) object->shutdown();
}

bool NameStore::blockUntilNoDeleters() {
  // One post wakes one waiter: each looks at the count again at every
  // slice of its wait.
  BoundedWait wait;
  while (numDeleters.load() != 0) {
    // The bound counts only while deleters remain: if the count has reached 0, the answer is true
    // even when the time has passed as well.
    if (wait.passed()) return false;
    noDeletersSemaphore.wait(static_cast<unsigned long>(wait.slice().count()));
  }
  return true;
}

void NameStore::printNameTree(std::ostream& out) {
  out << "NameStore state" << std::endl << "===============" << std::endl << std::endl;
  root->printState(out);
}

void NameStore::deleteObject(bool force, const char* name) {
  Context::flushAllQueues();
  Context::flushAllQueues();
  // Only the id leaves the locked block, because the object itself may die as soon as the read
  // side is given up.
  uint32_t id = 0;
  {
    NameStoreReadLock locked(false);
    NamedObject* object = lookupLocked(name, false);
    if (object != nullptr) id = object->getId();
  }
  if (id == 0) {
    throw ZavuvivivuException(std::string("Trying to delete non-existent object: ") + name,
                              "IllegalArgumentException");
  }
  DeleteObjectState state;
  state.rootId = id;
  // Held until a cut deletion's row is queued: no snapshot comes between.
  ScopedPersistenceDisabler counted;
  try {
    // When this throws, unwinding has already ended the counters of the inner steps before the
    // handler runs; the one above alone keeps snapshots off while the rest is recorded.
    deleteObject(force, id, state);
  } catch (const DeletionCutShort&) {
    size_t ended = 0;
    // state.ended also holds monitors that nested steps ended, such as holders removed by force.
    // Going through state.monitors keeps the count to those the named object covers.
    for (uint32_t monitor : state.monitors) ended += state.ended.count(monitor);
    size_t deleted = 0;
    for (uint32_t object : state.covered) deleted += lookup(object) == nullptr ? 1 : 0;
    std::string done = countOf(deleted, state.covered.size(), "objects were deleted");
    if (!state.monitors.empty()) {
      // With both of two monitors ended and two of five objects gone, this reads "the instances of
      // 2 of its 2 monitors had ended, and 2 of its 5 objects were deleted".
      done = "the instances of " + countOf(ended, state.monitors.size(), "monitors had ended") + ", and " + done;
    }
    throw cutShort(name, name, force, done);
  }
}

// Runs once for each object, calling itself for dependants and holders. The shared state carries
// the ids already taken up and the root against which markDead judges a refusal. When a nested
// step refuses, the exception ends the outer steps too, and what was deleted before it stays
// deleted.
void NameStore::deleteObject(bool force, uint32_t id, DeleteObjectState& state) {
  ScopedPersistenceDisabler counted;
  ScopedNonParsable hidden;
  ParsableRestorer restorer(hidden);
  std::vector<uint32_t> monitorsToQuiesce;
  std::vector<uint32_t> applicationsToQuiesce;
  std::vector<std::pair<uint32_t, std::string>> covered;
  std::string fullName;
  {
    DeletionLocks locks;
    // Ends the recursion when objects cover each other: the second visit to an id returns at once,
    // whether or not the object is gone yet.
    if (!state.visited.insert(id).second) return;
    NamedObject* object = lookupLocked(id);
    if (object == nullptr) return;
    // Copied now, since the refusal below is worded after the locks are released, when the object
    // may no longer exist.
    fullName = object->getFullName();
    engineLog(LoggingService::TRACE, "delete: finding what is covered by %s (%i %p)", fullName.c_str(),
              static_cast<int>(id), static_cast<void*>(object));
    NamedObject* root = lookupLocked(state.rootId);
    vqtl::Vector<NamedObject*> dead;
    // May throw to refuse, as Monitor::markDead does for an unforced deletion from outside its
    // parents. This comes before anything is hidden or quiesced, so such a refusal has nothing of
    // this step to restore.
    object->markDead(force, dead, root);
    for (unsigned long i = 0; i < dead.count(); ++i) {
      NamedObject* dying = dead[i];
      if (dynamic_cast<Monitor*>(dying) != nullptr) monitorsToQuiesce.push_back(dying->getId());
      if (javaHooks.isApplication(dying)) applicationsToQuiesce.push_back(dying->getId());
      NamedObject* registered = lookupLocked(dying->getFullName().c_str(), false);
      if (registered != nullptr) {
        // Ids are kept rather than pointers, because they are looked up again after the deletion.
        hidden.push_back(registered->getId());
        makeUnparsableLocked(registered);
      }
      // An object that markDead lists twice is entered once, so the progress count is not
      // inflated.
      bool noted = false;
      for (const auto& entry : covered) noted = noted || entry.first == dying->getId();
      if (!noted) covered.emplace_back(dying->getId(), dying->getFullName());
    }
  }
  // Only the step for the object asked for fills the totals; nested steps share the state and must
  // not add to them. Under deleteAll they stay empty, and it counts from its own list of ids.
  if (id == state.rootId) {
    state.monitors = monitorsToQuiesce;
    for (const auto& entry : covered) state.covered.push_back(entry.first);
  }
  for (uint32_t monitor : monitorsToQuiesce) {
    checkDeletionGoesOn();
    // Needs the locks released: quiesce takes the read side itself and waits for the contexts. The
    // monitor is entered as ended only after it returns.
    Monitor::quiesce(monitor);
    state.ended.insert(monitor);
  }
  // A Java application goes on the main context, where everything it does
  // runs; it is gone when quiesce returns.
  for (uint32_t application : applicationsToQuiesce) javaHooks.quiesceApplication(application);
  for (const auto& entry : covered) {
    // The object itself comes last, in the loop below, once its dependants are gone.
    if (entry.first == id) continue;
    checkDeletionGoesOn();
    engineLog(LoggingService::TRACE, "Also deleting %s (%i)", entry.second.c_str(), static_cast<int>(entry.first));
    deleteObject(force, entry.first, state);
  }
  // Looks the id up afresh on each turn, since the pointer from the turn before may be dead. An
  // object that went with its dependants ends the loop before any job is sent.
  for (NamedObject* object = lookup(id); object != nullptr; object = lookup(id)) {
    checkDeletionGoesOn();
    engineLog(LoggingService::TRACE, "Now deleting %i %p", static_cast<int>(id), static_cast<void*>(object));
    std::shared_ptr<DeleteResult> result = NamedObjectDeleter::injectNamedObjectDeleter(id);
    Context::flushAllQueues();
    Context::flushDeadQueue();
    AsyncDeleter::flushUntilAsyncDeletersCompleted();
    std::set<std::string> holders;
    {
      AutoMutex held(&result->mutex);
      // succeeded starts out true, so reading it before the deleter job has run would pass for a
      // finished deletion; the flushes must come first. The holders are copied so that the mutex
      // is free again before any of them is deleted.
      if (result->succeeded) return;
      holders = result->holders;
    }
    std::string refusal = "Cannot delete " + fullName +
                          " as these monitors hold an instance (via an 'any'): " + joinNames(holders);
    if (!force) throw ZavuvivivuException(refusal, "IllegalStateException");
    // A forced deletion deletes the holders and tries again; when it can
    // delete none of them, trying again would fail the same way for ever.
    bool deletedHolder = false;
    for (const auto& holderName : holders) {
      NamedObject* holder = lookup(holderName, false);
      if (holder == nullptr) continue;
      uint32_t holderId = holder->getId();
      engineLog(LoggingService::WARN, "Also deleting %s as it is holding (via an 'any') an instance of %s",
                holderName.c_str(), fullName.c_str());
      deleteObject(true, holderId, state);
      // Progress is judged by the holder's id being gone, not by the call returning: a holder this
      // deletion has already visited returns at once and may still exist.
      deletedHolder = deletedHolder || lookup(holderId) == nullptr;
    }
    if (!deletedHolder) throw ZavuvivivuException(refusal, "IllegalStateException");
  }
}

void NameStore::deleteAll() {
  std::vector<uint32_t> ids;
  {
    NameStoreReadLock locked(false);
    // Copied first because each deletion changes the table, and because the read side must be free
    // before deletions ask for the write side.
    for (auto& slot : idTable) ids.push_back(slot.key);
  }
  std::sort(ids.begin(), ids.end());
  DeleteObjectState state;
  state.rootId = 0xFFFFFFFFu;
  ScopedPersistenceDisabler counted;
  // Newest first, so an object goes before the older ones it may depend on: ids 1, 2 and 5 are
  // taken as 5, 2, 1. An id that already went with another is found in the shared visited set and
  // skipped.
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    try {
      deleteObject(true, *it, state);
    } catch (const DeletionCutShort&) {
      size_t deleted = 0;
      for (uint32_t id : ids) deleted += lookup(id) == nullptr ? 1 : 0;
      throw cutShort("everything", std::string(), true, countOf(deleted, ids.size(), "objects were deleted"));
    } catch (const ZavuvivivuException&) {
      // Builtins and whatever else refuses stay.
    }
  }
}

// The release store pairs with the acquire load in checkDeletionGoesOn, so a deletion that sees
// the mark also sees what the stopping thread wrote before it.
void NameStore::cutDeletionsShort(bool cut) { deletionsCut.store(cut, std::memory_order_release); }

}  // namespace com::veloq::zavuvivivu
