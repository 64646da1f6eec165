// ZavuvivivuSequence: the ROZ sequence value, an object value holding its
// elements (value slots) in a ring buffer.
//
// The object header (ObjectCC) names the pile the sequence lives in, or null
// when it lives on its owner's object list; the ring follows the header and
// takes its storage from the same place (see vqtl::CircularBufferPile).
// Adding and removing at either end is O(1); in the middle the shorter side
// moves.
//
// A PersistentSequence (the form made for persistent monitor instances)
// also keeps the row keys of its elements up to date on every change. The
// bookkeeping is chosen by the sequence's own class, never by the instance
// that changes it: a plain sequence stays plain whoever changes it, and a
// persistent one is kept up to date even when changed without an instance.
//
// This class is abstract: the concrete sequence value supplies copying,
// collection and size estimation.
//
// Errors: insert and remove check the index and throw MethodRuntimeError
// ("IndexOutOfBoundsException") before changing anything; growth beyond the
// largest ring throws MethodRuntimeError ("MemoryAllocationException")
// before changing anything.
//
// Thread safety: none; a sequence is changed only by the thread running its
// owner.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUSEQUENCE_H
#define VQENGINE_TYPES_ZAVUVIVIVUSEQUENCE_H

#include <cstdint>

#include "types/ObjectCC.h"
#include "types/ZavuvivivuValue.h"
#include "vqtl/CircularBufferPile.h"

namespace com::veloq::zavuvivivu {

class PersistentSequence;

class ZavuvivivuSequence : public ObjectCC<ZavuvivivuObjectBaseGC> {
 public:
  using Buffer = vqtl::CircularBufferPile<ZavuvivivuValue, ZavuvivivuSequence>;

  // Makes value element number index (0 <= index <= size()). thread is the
  // instance running the change, or null.
  void insert(MThread* thread, ZavuvivivuValue value, long index);
  // Removes element number index (0 <= index < size()).
  void remove(MThread* thread, long index);

  uint64_t size() const { return elements_.size(); }
  ZavuvivivuValue& operator[](uint64_t i) { return elements_[i]; }
  const ZavuvivivuValue& operator[](uint64_t i) const { return elements_[i]; }
  Buffer& buffer() { return elements_; }
  // Where the ring takes its storage from: this sequence's pile, or the
  // object pool counted on the owner.
  Buffer::Context bufferContext() { return {this, getPile()}; }

  // The persistent form of this sequence, or null for a plain one.
  virtual PersistentSequence* asPersistentSequence() { return nullptr; }

  // Called by the ring when more than its largest size is requested.
  [[noreturn]] static void sizeLimitExceeded();

 protected:
  ZavuvivivuSequence(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args);
  // Releases the ring's storage when it is not pile memory.
  ~ZavuvivivuSequence() override;

 private:
  Buffer elements_;
};

}  // namespace com::veloq::zavuvivivu

#endif
