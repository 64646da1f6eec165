#include "types/ZavuvivivuSequence.h"

#include "runtime/MethodRuntimeError.h"
#include "types/PersistentSequence.h"

namespace com::veloq::zavuvivivu {

ZavuvivivuSequence::ZavuvivivuSequence(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args)
    : ObjectCC<ZavuvivivuObjectBaseGC>(type, args) {}

ZavuvivivuSequence::~ZavuvivivuSequence() { elements_.release(bufferContext()); }

void ZavuvivivuSequence::sizeLimitExceeded() {
  throw MethodRuntimeError("Requested sequence larger than platform maximum size", "MemoryAllocationException");
}

// The bookkeeping follows the sequence's class: a plain sequence changed by a
// persistent instance has no row keys to move, and a persistent sequence
// must move its keys whoever changes it.
void ZavuvivivuSequence::insert(MThread*, ZavuvivivuValue value, long index) {
  if (index < 0 || static_cast<uint64_t>(index) > size()) {
    throw MethodRuntimeError("Out of bounds index passed to sequence insert method", "IndexOutOfBoundsException");
  }
  if (PersistentSequence* persistent = asPersistentSequence()) {
    elements_.insert(value, static_cast<uint64_t>(index), *persistent, bufferContext());
  } else {
    vqtl::DummyPersistentCallback none;
    elements_.insert(value, static_cast<uint64_t>(index), none, bufferContext());
  }
}

void ZavuvivivuSequence::remove(MThread*, long index) {
  if (index < 0 || static_cast<uint64_t>(index) >= size()) {
    throw MethodRuntimeError("Out of bounds index passed to sequence remove method", "IndexOutOfBoundsException");
  }
  if (PersistentSequence* persistent = asPersistentSequence()) {
    elements_.remove(static_cast<uint64_t>(index), *persistent, bufferContext());
  } else {
    vqtl::DummyPersistentCallback none;
    elements_.remove(static_cast<uint64_t>(index), none, bufferContext());
  }
}

}  // namespace com::veloq::zavuvivivu
