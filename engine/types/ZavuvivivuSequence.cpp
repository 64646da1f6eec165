#include "types/ZavuvivivuSequence.h"

#include <unistd.h>

#include <utility>

#include "execution/MThread.h"
#include "runtime/MethodRuntimeError.h"
#include "runtime/ObjectCounter.h"
#include "types/PersistentSequence.h"
#include "types/ZavuvivivuSequenceType.h"

namespace com::veloq::zavuvivivu {

namespace {

// The bytes a plain sequence object counts on its owner (the persistent
// variant counts its larger size the same way).
constexpr long kOwnBytes = sizeof(ZavuvivivuSequence);

uint64_t physicalMemoryBytes() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return UINT64_MAX;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

}  // namespace

// An object outside a pile counts its own bytes on its owner from its
// creation to its destruction (a pile's objects are counted with the pile).
ZavuvivivuSequence::ZavuvivivuSequence(ZavuvivivuType* type, const visitors::Initialise& v) : ObjectScaffold(type, v) {
  changeSizeUsed(kOwnBytes);
}

ZavuvivivuSequence::ZavuvivivuSequence(ZavuvivivuObjectBase* source, const visitors::CopyAcyclic& v)
    : ObjectScaffold(source, v) {
  copyElementsFrom(source);
}

ZavuvivivuSequence::ZavuvivivuSequence(ZavuvivivuObjectBase* source, const visitors::CopyShape& v)
    : ObjectScaffold(source, v) {
  copyElementsFrom(source);
}

ZavuvivivuSequence::ZavuvivivuSequence(ZavuvivivuObjectBase* source, const visitors::CopyForCC& v)
    : ObjectScaffold(source, v) {
  copyElementsFrom(source);
}

ZavuvivivuSequence::ZavuvivivuSequence(ZavuvivivuType* type, const visitors::RecoveryCreation& v)
    : ObjectScaffold(type, v) {
  changeSizeUsed(kOwnBytes);
}

ZavuvivivuSequence::~ZavuvivivuSequence() {
  elements_.release(bufferContext());
  changeSizeUsed(-kOwnBytes);
}

ZavuvivivuSequence* ZavuvivivuSequence::factory(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args,
                                                uint64_t count, bool zeroFill) {
  ZavuvivivuSequence* s = MakeInstance<ZavuvivivuSequence>(type, visitors::Initialise(args));
  if (count == 0) return s;
  try {
    s->grow(count);
  } catch (...) {
    // Unowned objects are freed here; an owner's collector frees its own.
    if (args.owner == nullptr) s->del(nullptr);
    throw;
  }
  s->elements_.setSizeUninitialised(count);
  if (zeroFill) {
    for (uint64_t i = 0; i < count; ++i) s->elements_[i].u = 0;
  }
  if (PersistentSequence* p = s->asPersistentSequence()) p->uncleanFrom(0, count);
  return s;
}

void ZavuvivivuSequence::copyElementsFrom(ZavuvivivuObjectBase* source) {
  changeSizeUsed(kOwnBytes);
  auto* from = static_cast<ZavuvivivuSequence*>(source);
  const uint64_t n = from->size();
  if (n == 0) return;
  grow(n);
  elements_.setSizeUninitialised(n);
  for (uint64_t i = 0; i < n; ++i) elements_[i] = from->elements_[i];
}

ZavuvivivuSequenceType* ZavuvivivuSequence::sequenceType() const {
  return static_cast<ZavuvivivuSequenceType*>(getType());
}

ZavuvivivuType* ZavuvivivuSequence::elementType() const { return sequenceType()->getElementType(); }

MarkFunction ZavuvivivuSequence::elementMark() const { return sequenceType()->getElementMark(); }

void ZavuvivivuSequence::sizeLimitExceeded() {
  throw MethodRuntimeError("Requested sequence larger than platform maximum size", "MemoryAllocationException");
}

bool ZavuvivivuSequence::tableFits(uint64_t bytes) {
  static const uint64_t limit = physicalMemoryBytes();
  return bytes <= limit;
}

void ZavuvivivuSequence::outOfBounds() {
  throw MethodRuntimeError("Out of bounds index passed to sequence [] operator", "IndexOutOfBoundsException");
}

void ZavuvivivuSequence::set(long index, ZavuvivivuValue value, MThread*, bool noPersist) {
  *lookup(index) = value;
  if (noPersist) return;
  if (PersistentSequence* p = asPersistentSequence()) p->entryUpdated(index, value, false);
}

void ZavuvivivuSequence::appendSlowly(ZavuvivivuValue value) {
  if (elements_.full()) grow(elements_.mask() + 1);
  if (PersistentSequence* p = asPersistentSequence()) p->entryUpdated(static_cast<long>(size()), value, true);
  elements_.pushBack(value);
}

// The bookkeeping follows the sequence's class rather than the calling
// instance: a persistent sequence changed without an instance (a null
// thread) must still move its stored indexes, or its rows go stale.
void ZavuvivivuSequence::insert(MThread*, ZavuvivivuValue value, long index) {
  if (index < 0 || static_cast<uint64_t>(index) > size()) {
    throw MethodRuntimeError("Out of bounds index passed to sequence insert method", "IndexOutOfBoundsException");
  }
  if (PersistentSequence* p = asPersistentSequence()) {
    elements_.insert(value, static_cast<uint64_t>(index), *p, bufferContext());
  } else {
    elements_.insert(value, static_cast<uint64_t>(index), *this, bufferContext());
  }
}

void ZavuvivivuSequence::removeSlowly(long index) {
  if (index < 0 || static_cast<uint64_t>(index) >= size()) {
    throw MethodRuntimeError("Out of bounds index passed to sequence remove method", "IndexOutOfBoundsException");
  }
  if (PersistentSequence* p = asPersistentSequence()) {
    elements_.remove(static_cast<uint64_t>(index), *p, bufferContext());
  } else {
    elements_.remove(static_cast<uint64_t>(index), *this, bufferContext());
  }
}

void ZavuvivivuSequence::trimAfterSizeChange(uint64_t n) {
  if (getPile() == nullptr && n <= elements_.mask() / 2) elements_.shrink(bufferContext());
}

void ZavuvivivuSequence::setSize(MThread* thread, long n, bool uninitialised) {
  if (n < 0) {
    throw MethodRuntimeError("Invalid sequence size passed to sequence setSize method", "IllegalArgumentException");
  }
  const uint64_t target = static_cast<uint64_t>(n);
  const uint64_t before = size();
  PersistentSequence* p = uninitialised ? nullptr : asPersistentSequence();
  if (target >= before) {
    if (target > elements_.mask()) {
      grow(target + 1);
    } else {
      trimAfterSizeChange(target);
    }
    if (uninitialised) {
      elements_.setSizeUninitialised(target);
      return;
    }
    const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(thread != nullptr ? thread : getOwner());
    ZavuvivivuType* type = elementType();
    while (size() < target) {
      ZavuvivivuValue v;
      v.u = 0;
      type->initialise(v, args);
      if (elements_.full()) grow(elements_.mask() + 1);
      elements_.pushBack(v);
    }
    if (p != nullptr) p->uncleanFrom(before, before);
  } else {
    if (p != nullptr) p->uncleanFrom(target, before);
    elements_.setSizeUninitialised(target);
    trimAfterSizeChange(target);
  }
}

void ZavuvivivuSequence::setCapacity(long n) {
  if (n < 0) {
    throw MethodRuntimeError("Invalid sequence size passed to sequence setCapacity method",
                             "IllegalArgumentException");
  }
  const uint64_t t = std::max(static_cast<uint64_t>(n), size());
  if (t > elements_.mask()) {
    grow(t + 1);
  } else {
    trimAfterSizeChange(t);
  }
}

void ZavuvivivuSequence::appendSequence(MThread*, ZavuvivivuSequence& other) {
  const uint64_t n = size();
  const uint64_t m = other.size();
  if (m == 0) return;
  if (n + m + 1 >= elements_.mask()) grow(n + m + 1);
  elements_.setSizeUninitialised(n + m);
  for (uint64_t i = 0; i < m; ++i) elements_[n + i] = other.elements_[i];
  if (PersistentSequence* p = asPersistentSequence()) p->uncleanFrom(n, n);
}

void ZavuvivivuSequence::reverse(MThread*) {
  const uint64_t n = size();
  if (PersistentSequence* p = asPersistentSequence()) p->uncleanFrom(0, n);
  for (uint64_t i = 0; i < n / 2; ++i) std::swap(elements_[i], elements_[n - 1 - i]);
}

void ZavuvivivuSequence::sort(MThread*) {
  const uint64_t n = size();
  if (PersistentSequence* p = asPersistentSequence()) p->uncleanFrom(0, n);
  elementType()->sort(elements_, n);
}

void ZavuvivivuSequence::clear() {
  if (getPile() != nullptr) {
    elements_.setSizeUninitialised(0);  // pile storage is kept for reuse
  } else {
    elements_.release(bufferContext());
  }
}

void ZavuvivivuSequence::mutating(ZavuvivivuValue indexValue, MThread*, std::optional<ZavuvivivuValue> expected) {
  const int64_t index = indexValue.i;
  if (index < 0 || static_cast<uint64_t>(index) >= size()) return;
  ZavuvivivuValue slot = elements_[static_cast<uint64_t>(index)];
  if (expected.has_value() && expected->u != slot.u) return;
  if (PersistentSequence* p = asPersistentSequence()) p->entryUpdated(index, slot, false);
}

void ZavuvivivuSequence::applyVisitor(visitors::ToString& writer) {
  ZavuvivivuType* type = elementType();
  if (!type->isPrimitive) checkWalkDepth();
  writer.valueType = type;
  writer.out << '[';
  for (uint64_t i = 0; i < size(); ++i) {
    if (i != 0) writer.out << ',';
    writer.writeValue(elements_[i]);
  }
  writer.out << ']';
}

// A 0 element is appended before the element type reads it, so that a
// partly read sequence holds only valid slots.
void ZavuvivivuSequence::applyVisitor(visitors::ParseString& reader) {
  ZavuvivivuType* type = elementType();
  reader.valueType = type;
  ZavuvivivuValue zero;
  zero.u = 0;
  for (visitors::ParseString::Stepper step(reader, "[,]"); !step.done; step.step()) {
    append(zero, reader.constructorArgs.owner);
    reader.parseValue(elements_[size() - 1]);
    reader.eventString.skipSpaces();
  }
}

void ZavuvivivuSequence::estimateSizeCount(memprofiler::ObjectCounter& counter) {
  if (getIndex() != 0) return;
  checkWalkDepth();
  setIndex(1);
  const uint64_t mask = elements_.mask();
  counter.addObject(getType()->getFullName(), objectBytes() + (mask == 0 ? 0 : 8 * (mask + 1)));
  forEachObjectField([&](ZavuvivivuType*, ZavuvivivuValue& f) {
    f.o->estimateSizeCount(counter);
    return false;
  });
}

}  // namespace com::veloq::zavuvivivu
