/*
 * Creates, copies, walks and destroys events. The factories here go through makeVariant, which
 * picks the storage; the constructor then places and fills the slots, and the factory counts the
 * block on the owner. The graph operations are recursive: they visit the object fields through
 * forEachObjectField and call the same operation on the held objects. Many of them use the
 * object's index as a visited mark, set before going deeper so that cycles end, and leave it set
 * on return. What an index value means depends on the walk, so the indexes must suit a walk when
 * it starts.
 */
#include "events/ZavuvivivuEvent.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "events/WireText.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/TakenNotice.h"
#include "logging/LoggingService.h"
#include "platform/ObjectPool.h"
#include "platform/Pile.h"
#include "runtime/EngineLogger.h"
#include "runtime/ObjectCounter.h"
#include "execution/GCState.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuMember.h"

namespace com::veloq::zavuvivivu {

// The variants' pools: one fixed block size each.
ObjectPool ZavuvivivuEventD::pool(sizeof(ZavuvivivuEventD), "ZavuvivivuEventD");
template <>
ObjectPool ZavuvivivuEventCoal<4>::pool(ZavuvivivuEventCoal<4>::kBlockSize, "ZavuvivivuEventCoal<4>");
template <>
ObjectPool ZavuvivivuEventCoal<8>::pool(ZavuvivivuEventCoal<8>::kBlockSize, "ZavuvivivuEventCoal<8>");
template <>
ObjectPool ZavuvivivuEventCoal<16>::pool(ZavuvivivuEventCoal<16>::kBlockSize, "ZavuvivivuEventCoal<16>");

namespace {

// Builds the variant that the creation arguments and the field count call
// for; every factory chooses this way.
template <class First, class... Rest>
ZavuvivivuEvent* makeVariant(unsigned numFields, const CorrObjBaseConstructorArgs& args, First first, Rest&&... rest) {
  // numFields must equal the count the constructor will take from the type or source, because that
  // many slots are copied into the chosen block. For example, 5 fields without a pile give
  // ZavuvivivuEventCoal<8> with three slots unused, and 17 fields give ZavuvivivuEventD.
  // Persistence is tested first and so wins over the pile and the field count.
  if (args.persistent) return new (args) PersistentEvent(first, args, std::forward<Rest>(rest)...);
  if (ObjectCC<ZavuvivivuObjectBaseGC>::placedInPile(args) || numFields == 0 || numFields > 16) {
    return new (args) ZavuvivivuEventD(first, args, std::forward<Rest>(rest)...);
  }
  if (numFields <= 4) return new (args) ZavuvivivuEventCoal<4>(first, args, std::forward<Rest>(rest)...);
  if (numFields <= 8) return new (args) ZavuvivivuEventCoal<8>(first, args, std::forward<Rest>(rest)...);
  return new (args) ZavuvivivuEventCoal<16>(first, args, std::forward<Rest>(rest)...);
}

}  // namespace

// --- factories ---

ZavuvivivuEvent::EventTransMode ZavuvivivuEvent::transModeOf(bool external, bool enqueued) {
  // External and enqueued gives kEnqueued, enqueued alone kEnqueuedTo, external alone kExternal,
  // neither kRouted. kRoutedExternal never comes from here; it has to be set with setTransType.
  if (external) return enqueued ? kEnqueued : kExternal;
  return enqueued ? kEnqueuedTo : kRouted;
}

double ZavuvivivuEvent::getTimestamp(const CorrObjBaseConstructorArgs& args) {
  if (args.owner == nullptr || args.owner->getContext() == nullptr) return 0.0;
  return args.owner->getContext()->getTime();
}

namespace {

// How many default events this thread is making inside one another. Declared
// types nest far less deep; the bound stops a type that holds itself while
// the stack still has room to delete what was made.
constexpr unsigned kMaxDefaultNesting = 1000;
// Per thread, because the bound protects one thread's stack.
thread_local unsigned defaultNesting = 0;

class DefaultNesting {
 public:
  DefaultNesting() {
    // Tested before the increment: a constructor that throws gets no destructor call, so the count
    // stays balanced. Counts 0 to 999 pass, so 1000 events may nest and the next one throws.
    if (defaultNesting >= kMaxDefaultNesting) {
      throw ZavuvivivuException("Object graph is too deep to walk", "OtherInternalException");
    }
    ++defaultNesting;
  }
  ~DefaultNesting() { --defaultNesting; }
  DefaultNesting(const DefaultNesting&) = delete;
  DefaultNesting& operator=(const DefaultNesting&) = delete;
};

}  // namespace

ZavuvivivuEvent* ZavuvivivuEvent::factory(ZavuvivivuEventType* type, const CorrObjBaseConstructorArgs& args) {
  // Default nested events nest as deep as the type does: a type that holds
  // itself must fail cleanly, not overflow the stack.
  DefaultNesting nesting;
  // Both guards stand before makeVariant, so a throw from them leaves no event to clean up.
  checkWalkDepth();
  ZavuvivivuEvent* event = makeVariant(type->numMembers(), args, type, nullptr);
  // Counted here and not in the base constructor, because blockSize() is pure virtual there and
  // has an answer only once the variant is complete. The variant's destructor takes the same
  // amount off again.
  event->countBlock(1);
  // The slots are zero, the default of every by-value primitive: only the
  // object fields need their types' defaults.
  const vqtl::Vector<unsigned int>& objectFields = type->getReferenceFields();
  try {
    for (unsigned long k = 0; k < objectFields.count(); ++k) {
      const unsigned i = objectFields[k];
      // A field whose type is itself an event type can lead back into this factory, which is the
      // recursion the two guards above limit.
      type->getMemberType(i)->initialise(event->fields_[i], args);
    }
  } catch (...) {
    // The fields made so far belong to the owner's collector, or go with
    // the unowned event.
    if (args.owner == nullptr) event->deepDelete();
    throw;
  }
  return event;
}

ZavuvivivuEvent* ZavuvivivuEvent::factory(ZavuvivivuEventType* type, const CorrObjBaseConstructorArgs& args,
                                          const ZavuvivivuValue* values) {
  // values must hold one entry per member of the type. A null pointer is accepted but gives zeroed
  // slots only: object fields then stay null instead of getting their types' defaults.
  ZavuvivivuEvent* event = makeVariant(type->numMembers(), args, type, values);
  event->countBlock(1);
  return event;
}

ZavuvivivuEvent* ZavuvivivuEvent::factory(ZavuvivivuEvent* source, const CorrObjBaseConstructorArgs& args) {
  ZavuvivivuEvent* copy = makeVariant(source->numFields_, args, source);
  copy->countBlock(1);
  return copy;
}

ZavuvivivuEvent* ZavuvivivuEvent::factory(ZavuvivivuEvent* source, const CorrObjBaseConstructorArgs& args,
                                          vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies) {
  ZavuvivivuEvent* copy = makeVariant(source->numFields_, args, source, copies);
  copy->countBlock(1);
  // The constructor has copied the source's references bit for bit; this loop replaces them one at
  // a time through copyShape.
  copy->forEachObjectField([&](ZavuvivivuType*, ZavuvivivuValue& f) {
    ZavuvivivuObjectBase* held = f.o;
    f.o = nullptr;  // never left sharing the source's object
    f.o = held->copyShape(args, copies);
    return false;
  });
  return copy;
}

// --- construction and destruction ---

ZavuvivivuEvent::ZavuvivivuEvent(ZavuvivivuEventType* type, const CorrObjBaseConstructorArgs& args,
                                 ZavuvivivuValue* storage, const ZavuvivivuValue* values)
    : ObjectCC(type, args), numFields_(type->numMembers()) {
  // Needs numFields_, which the initialiser list has already set, and must come before the slots
  // are written, since it gives fields_ its value.
  placeFields(args, storage);
  timestamp_ = getTimestamp(args);
  mode_ = transModeOf(false, args.forEnqueue);
  if (numFields_ == 0) return;
  if (values != nullptr) {
    std::memcpy(static_cast<void*>(fields_), values, numFields_ * sizeof(ZavuvivivuValue));
  } else {
    std::memset(static_cast<void*>(fields_), 0, numFields_ * sizeof(ZavuvivivuValue));
  }
}

ZavuvivivuEvent::ZavuvivivuEvent(ZavuvivivuEvent* source, const CorrObjBaseConstructorArgs& args,
                                 ZavuvivivuValue* storage)
    : ObjectCC(source, args), numFields_(source->numFields_) {
  placeFields(args, storage);
  timestamp_ = source->timestamp_;
  mode_ = source->mode_;
  if (numFields_ == 0) return;
  // The collector's move takes over the references as they are; an
  // ordinary copy then replaces each object field by its own copy.
  std::memcpy(static_cast<void*>(fields_), source->fields_, numFields_ * sizeof(ZavuvivivuValue));
  // Without countOnOwner the copy keeps the very references the source held, and no field is
  // copied.
  if (!args.countOnOwner) return;
  forEachObjectField([&args](ZavuvivivuType*, ZavuvivivuValue& f) {
    ZavuvivivuObjectBase* held = f.o;
    f.o = nullptr;  // never left sharing the source's object
    checkWalkDepth();
    f.o = held->copyAcyclic(args);
    return false;
  });
}

ZavuvivivuEvent::ZavuvivivuEvent(ZavuvivivuEvent* source, const CorrObjBaseConstructorArgs& args,
                                 ZavuvivivuValue* storage, vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies)
    : ObjectCC(source, args, copies), numFields_(source->numFields_) {
  placeFields(args, storage);
  timestamp_ = source->timestamp_;
  mode_ = source->mode_;
  // Object fields are replaced by their own copies once this copy is
  // recorded (factory), so that cycles back to it find it.
  if (numFields_ != 0) std::memcpy(static_cast<void*>(fields_), source->fields_, numFields_ * sizeof(ZavuvivivuValue));
}

void ZavuvivivuEvent::placeFields(const CorrObjBaseConstructorArgs& args, ZavuvivivuValue* storage) {
  // An event without fields keeps fields_ null and separateFields_ false, so nothing is freed for
  // it later.
  if (numFields_ == 0) return;
  if (storage != nullptr) {
    fields_ = storage;
    return;
  }
  const std::size_t bytes = numFields_ * sizeof(ZavuvivivuValue);
  separateFields_ = true;
  // Pile memory is not added to the owner's size, and the destructor leaves it alone.
  if (Pile* pile = getPile()) {
    fields_ = static_cast<ZavuvivivuValue*>(pile->get(bytes));
    return;
  }
  ObjectPool* arrays = getEventType()->getFieldArrayPool();
  // The type has no array pool to draw from, so an event that needs a separate array cannot be
  // made. Events with inline slots or a pile have returned before this test.
  if (arrays == nullptr) {
    throw ZavuvivivuException("Event type " + getType()->getFullName() + " is not active", "OtherInternalException");
  }
  fields_ = static_cast<ZavuvivivuValue*>(arrays->alloc());
  // blockSize() leaves the separate array out, so its bytes are counted here. freeMemberTable
  // subtracts the same product.
  changeSizeUsed(static_cast<long>(bytes));
}

ZavuvivivuEvent::~ZavuvivivuEvent() {
  // Inline slots have separateFields_ false and pile arrays go with their pile, so only a pooled
  // array is given back. Called from the base destructor, this runs ZavuvivivuEvent's own
  // freeMemberTable, not an override.
  if (separateFields_ && getPile() == nullptr && fields_ != nullptr) freeMemberTable(fields_);
  WireText::release(wireText_);
  // An event that goes without its last count dropped is taken too.
  if (TakenNotice* notice = leaveNotice()) notice->release();
}

void ZavuvivivuEvent::followBy(TakenNotice* notice) noexcept {
  // The first notice stays: a later one is ignored and not held. The hold taken below is matched
  // by the release of whoever gets the notice from leaveNotice.
  if (notice == nullptr || takenNotice_ != nullptr) return;
  notice->hold();
  takenNotice_ = notice;
}

// Reading and clearing in one step means a second call gets null, so the event's one hold cannot
// be given up twice.
TakenNotice* ZavuvivivuEvent::leaveNotice() noexcept { return std::exchange(takenNotice_, nullptr); }

void ZavuvivivuEvent::keepWireText(WireText* text) {
  WireText::release(wireText_);
  wireText_ = text;
}

void ZavuvivivuEvent::freeMemberTable(ZavuvivivuValue* table) {
  // table must have come from the type's field-array pool. Clearing fields_ afterwards keeps the
  // destructor from freeing it a second time.
  changeSizeUsed(-static_cast<long>(numFields_ * sizeof(ZavuvivivuValue)));
  getEventType()->getFieldArrayPool()->free(table);
  fields_ = nullptr;
}

ZavuvivivuEventType* ZavuvivivuEvent::getEventType() const { return static_cast<ZavuvivivuEventType*>(getType()); }

// --- variants ---

void* ZavuvivivuEventD::operator new(std::size_t size, const CorrObjBaseConstructorArgs& args) {
  // The choice must match the matching delete below: a pile block must never reach pool.free.
  return placedInPile(args) ? args.pile->get(size) : pool.alloc();
}

void ZavuvivivuEventD::operator delete(void* p, const CorrObjBaseConstructorArgs& args) {
  // The language calls this form only when a constructor throws after operator new has succeeded.
  // A pile block is simply left in its pile.
  if (!placedInPile(args)) pool.free(p);
}

// No arguments are at hand here to tell a pile from the pool, so only pooled events may be deleted
// with a plain delete.
void ZavuvivivuEventD::operator delete(void* p) { pool.free(p); }

// Must happen in the variant's destructor: once the base destructor runs, blockSize() no longer
// refers to the variant.
ZavuvivivuEventD::~ZavuvivivuEventD() { countBlock(-1); }

template <unsigned N>
void* ZavuvivivuEventCoal<N>::operator new(std::size_t, const CorrObjBaseConstructorArgs&) {
  return pool.alloc();
}

template <unsigned N>
void ZavuvivivuEventCoal<N>::operator delete(void* p, const CorrObjBaseConstructorArgs&) {
  pool.free(p);
}

template <unsigned N>
void ZavuvivivuEventCoal<N>::operator delete(void* p) {
  pool.free(p);
}

template <unsigned N>
ZavuvivivuEventCoal<N>::~ZavuvivivuEventCoal() {
  // The slots vanish with the block, so the base destructor must not see a pointer to them.
  forgetFields();
  countBlock(-1);
}

template <unsigned N>
void ZavuvivivuEventCoal<N>::freeMemberTable(ZavuvivivuValue*) {
  // Nothing to free and no size to take off, since the slots were counted as part of blockSize().
  forgetFields();
}

// The member bodies are defined in this file and the header declares these instantiations extern,
// so another N needs a line here as well as a pool definition and a branch in makeVariant.
template class ZavuvivivuEventCoal<4>;
template class ZavuvivivuEventCoal<8>;
template class ZavuvivivuEventCoal<16>;

// --- time and mode ---

void ZavuvivivuEvent::deepSetTime(double time, TimeVisits& visited) {
  // Equal times stop the walk, a NaN time equal to a NaN one included, so
  // events that refer to each other are each set once; containers on the
  // way stop through visited.
  if (timestamp_ == time || (std::isnan(timestamp_) && std::isnan(time))) return;
  checkWalkDepth();
  // Set before going deeper: when A holds B and B holds A, the return to A finds equal times and
  // stops. Events below one that already has the time are not looked at.
  timestamp_ = time;
  forEachObjectField([time, &visited](ZavuvivivuType*, ZavuvivivuValue& f) {
    f.o->deepSetTime(time, visited);
    return false;
  });
}

// Computed from the two halves, not by switching one bit: kEnqueuedTo made external becomes
// kEnqueued and changes back when set to false, but kRoutedExternal set to external becomes
// kExternal.
void ZavuvivivuEvent::setExternal(bool external) { mode_ = transModeOf(external, isEnqueued()); }

const char* ZavuvivivuEvent::getTransTypeDesc() const {
  switch (mode_) {
    case kRouted:
      return "routed";
    case kRoutedExternal:
      return "routed external";
    case kEnqueued:
      return "enqueued";
    case kEnqueuedTo:
      return "enqueued-to";
    case kExternal:
      return "external";
  }
  return "";
}

// --- graph walks ---

template <class F>
bool ZavuvivivuEvent::forEachObjectField(F&& f) {
  // Visitors get the slot by reference, so they can replace the object in place, and they may use
  // slot.o without a null test. Returning true ends the walk, so a visitor that must see all
  // fields returns false.
  ZavuvivivuEventType* type = getEventType();
  const vqtl::Vector<unsigned int>& objectFields = type->getReferenceFields();
  for (unsigned long k = 0; k < objectFields.count(); ++k) {
    ZavuvivivuValue& slot = fields_[objectFields[k]];
    if (slot.o == nullptr) continue;
    if (f(type->getMemberType(objectFields[k]), slot)) return true;
  }
  return false;
}

void ZavuvivivuEvent::setIndexRecursively(unsigned index) {
  // An event that has the index already counts as done together with what it holds. This ends
  // cycles, but differing indexes below such an event are not reached through it.
  if (getIndex() == index) return;
  checkWalkDepth(index == 0);
  setIndex(index);
  forEachObjectField([index](ZavuvivivuType*, ZavuvivivuValue& f) {
    f.o->setIndexRecursively(index);
    return false;
  });
}

bool ZavuvivivuEvent::reachesViaAny(ZavuvivivuType* type) {
  ZavuvivivuEventType* own = getEventType();
  // The declared types answer first, without touching any mark. Only when they do not include
  // type, and an any may hide more, are the actual values walked.
  if (type == own || own->usedTypes().contains(type)) return true;
  if (getIndex() != 0 || !own->mayContainAny) return false;
  checkWalkDepth();
  setIndex(1);
  return forEachObjectField([type](ZavuvivivuType* fieldType, ZavuvivivuValue& f) {
    // A field that cannot contain an any adds no type beyond those usedTypes() has covered.
    if (!fieldType->mayContainAny) return false;
    return f.o->getType() == type || f.o->reachesViaAny(type);
  });
}

void ZavuvivivuEvent::safeToSend(MThread* sender, bool track) {
  // Runs on every arrival, before the mark is tested. With track false no marks are written here,
  // so an event reached by two paths is handled twice and checkWalkDepth is the only guard against
  // endless descent.
  ZavuvivivuObjectBase::safeToSend(sender, track);
  if (track) {
    if (getIndex() != 0) return;
    setIndex(1);
  }
  checkWalkDepth();
  forEachObjectField([sender, track](ZavuvivivuType* fieldType, ZavuvivivuValue& f) {
    if (fieldType->mayContainAny) f.o->safeToSend(sender, track);
    return false;
  });
}

bool ZavuvivivuEvent::notRoutableDynamic() {
  ZavuvivivuType* own = getType();
  if (!own->isRoutable) return true;
  // Without an any the type's own flag settles the question. An event already marked answers false
  // because its first visit reports whatever it finds.
  if (!own->mayContainAny || getIndex() != 0) return false;
  checkWalkDepth();
  setIndex(1);
  return forEachObjectField([](ZavuvivivuType* fieldType, ZavuvivivuValue& f) {
    if (!fieldType->mayContainAny) return false;
    return !f.o->getType()->isRoutable || f.o->notRoutableDynamic();
  });
}

void ZavuvivivuEvent::checkIndex(std::unordered_set<ZavuvivivuObjectBase*>& seen) {
  // Visits are looked up in this set and not in the index, unlike in the neighbouring walks.
  if (seen.count(this) != 0) return;
  checkWalkDepth();
  ZavuvivivuObjectBase::checkIndex(seen);
  forEachObjectField([&seen](ZavuvivivuType*, ZavuvivivuValue& f) {
    f.o->checkIndex(seen);
    return false;
  });
}

ZavuvivivuObjectBase* ZavuvivivuEvent::copyAcyclic(const CorrObjBaseConstructorArgs& args) {
  checkWalkDepth();
  // The copying constructor calls copyAcyclic on the object fields, which leads back here. No
  // record of finished copies is kept, so a child event held by two fields becomes two children;
  // graphs with cycles need copyShape.
  return factory(this, args);
}

void ZavuvivivuEvent::dealias() {
  checkWalkDepth();
  setIndex(kDeleting);
  forEachObjectField([](ZavuvivivuType*, ZavuvivivuValue& f) {
    // An object already marked is held elsewhere in the graph, so this reference is dropped. If
    // fields 0 and 1 both hold event B, field 0 marks B and keeps it and field 1 becomes null; a
    // reference back to this event is cut the same way.
    if (f.o->getIndex() == kDeleting) {
      f.o = nullptr;
    } else {
      f.o->dealias();
    }
    return false;
  });
}

void ZavuvivivuEvent::deepDeleteImpl() {
  if (getIndex() == kDeleted) return;
  checkWalkDepth();
  // Marked before the fields are walked, so a cycle back here returns at once.
  setIndex(kDeleted);
  forEachObjectField([](ZavuvivivuType*, ZavuvivivuValue& f) {
    f.o->deepDeleteImpl();
    return false;
  });
  // Handed over instead of deleted on the spot, because another reference may still lead here and
  // read the index.
  deleteAfterWalk(this);
}

ZavuvivivuObjectBase* ZavuvivivuEvent::copyShape(const CorrObjBaseConstructorArgs& args,
                                                 vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies) {
  const bool debug = engineLogEnabled(logging::LoggingService::DEBUG);
  if (debug) {
    engineLog(logging::LoggingService::DEBUG, "CopyforSpawn: %p (which is %s)", static_cast<void*>(this),
              state() == kListState ? "conventionally GarbageCollected" : "CopyCollected");
  }
  // The index of the source decides: kReached means no copy exists yet, kShared that the object
  // may be used as it is, and other values are the position of its copy in copies. With A holding
  // B and B holding A, copying A records its copy first, so B's field finds that copy through
  // copyAt.
  const unsigned index = getIndex();
  if (index == kReached) {
    if (debug) engineLog(logging::LoggingService::DEBUG, "Not copied, dup'ing");
    checkWalkDepth();
    return factory(this, args, copies);
  }
  if (index == kShared) {
    if (debug) engineLog(logging::LoggingService::DEBUG, "Constant, returning this");
    return this;
  }
  if (debug) engineLog(logging::LoggingService::DEBUG, "Already copied, returning index %u", index);
  return copyAt(copies, index);
}

void ZavuvivivuEvent::deepRecoverObjects(std::vector<ZavuvivivuValue>& objects, const std::string& actionName) {
  if (getIndex() == 1) return;
  checkWalkDepth();
  setIndex(1);
  // Collected before its fields are walked, so holders come ahead of what they hold. An event
  // without the action is left out, but its fields are still searched.
  if (getEventType()->getAction(actionName) != nullptr) objects.push_back(ZavuvivivuValue::fromObject(this));
  forEachObjectField([&](ZavuvivivuType*, ZavuvivivuValue& f) {
    f.o->deepRecoverObjects(objects, actionName);
    return false;
  });
}

bool ZavuvivivuEvent::canHashImpl() {
  ZavuvivivuEventType* own = getEventType();
  if (!own->isComparable) return false;
  // Meeting an event a second time means an alias or a cycle, which makes the graph unhashable
  // unless the event is a box. The same child event in two fields gives false; the same box in two
  // fields does not.
  if (getIndex() != 0) return own->isBoxed();
  checkWalkDepth();
  setIndex(1);
  return !forEachObjectField([](ZavuvivivuType*, ZavuvivivuValue& f) { return !f.o->canHashImpl(); });
}

bool ZavuvivivuEvent::canReach(ZavuvivivuObjectBase* target) {
  // Compared before the mark is tested, so the target is recognised even when it has been marked.
  if (target == this) return true;
  if (getIndex() != 0) return false;
  checkWalkDepth();
  setIndex(1);
  return forEachObjectField([target](ZavuvivivuType*, ZavuvivivuValue& f) { return f.o->canReach(target); });
}

void ZavuvivivuEvent::estimateSizeCount(memprofiler::ObjectCounter& counter) {
  if (getIndex() != 0) return;
  checkWalkDepth();
  setIndex(1);
  // Inline slots are already in blockSize(). A pool event with 20 fields adds 20 *
  // sizeof(ZavuvivivuValue) here, one with 5 fields adds 0.
  const std::size_t apart = separateFields_ ? numFields_ * sizeof(ZavuvivivuValue) : 0;
  counter.addObject(getType()->getFullName(), blockSize() + apart);
  forEachObjectField([&counter](ZavuvivivuType*, ZavuvivivuValue& f) {
    f.o->estimateSizeCount(counter);
    return false;
  });
}

void ZavuvivivuEvent::checkStringNotContainedByContext() {
  if (getIndex() != 0) return;
  checkWalkDepth();
  // The mark makes an object shared by several fields take part once.
  setIndex(1);
  forEachObjectField([](ZavuvivivuType*, ZavuvivivuValue& f) {
    f.o->checkStringNotContainedByContext();
    return false;
  });
}

ZavuvivivuObjectBase* ZavuvivivuEvent::copyForCC(GCState& state) {
  // The type's mark function queues the copy's fields.
  return factory(this, state.copyArgs());
}

// --- executor ---

void ZavuvivivuEvent::toString(StringBuffer& out) {
  getType()->toStringGraph(ZavuvivivuValue::fromObject(this), out, true);
}

void ZavuvivivuEvent::destroyThis() {
  // Strings hold nothing and count their holders, so an event whose object
  // fields are all strings has no graph to walk: each field gives up its
  // hold (the same string in two fields counts twice), then the event goes.
  if (getEventType()->objectFieldsAreStrings()) {
    forEachObjectField([](ZavuvivivuType*, ZavuvivivuValue& f) {
      f.o->deepDeleteImpl();
      return false;
    });
    del(nullptr);
    return;
  }
  // Without object values in its fields there is no graph to walk either.
  if (!forEachObjectField([](ZavuvivivuType*, ZavuvivivuValue&) { return true; })) {
    del(nullptr);
    return;
  }
  deepDelete();
}

}  // namespace com::veloq::zavuvivivu
