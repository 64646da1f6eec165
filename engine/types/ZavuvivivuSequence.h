// ZavuvivivuSequence: the value of ROZ sequence<T>, an ordered, zero-indexed,
// growable list of element value slots owned by one monitor instance.
//
// The elements live in a ring (vqtl::CircularBufferPile) whose storage
// comes from the sequence's pile when the sequence was made in one, and
// from the object pool otherwise (its bytes then counted on the owner).
// Adding and removing at either end moves nothing; in the middle the
// shorter side moves. Capacities are 7, 15, 31, ...; pool storage shrinks
// when a removal leaves it a quarter full or a size change leaves it half
// full, pile storage never shrinks.
//
//   ZavuvivivuSequence* s = ZavuvivivuSequence::factory(type, args, 0, false);
//   s->append(ZavuvivivuValue::fromInt(7), owner);
//   s->insert(owner, ZavuvivivuValue::fromInt(6), 0);   // [6,7]
//
// The elements are the scaffold's fields (ObjectScaffold.h): every graph
// walk, copy and collection visits them in index order under the element
// type. A sequence of a persistent instance is a PersistentSequence
// (MakeInstance picks it), which keeps its stored rows up to date; every
// change below tells it, except the uninitialised size change, setCapacity
// and set(..., noPersist), which callers use while rebuilding contents.
//
// Errors (MethodRuntimeError; a failed operation changes nothing):
//   "Out of bounds index passed to sequence [] operator" / "... insert
//   method" / "... remove method" (IndexOutOfBoundsException);
//   "Invalid sequence size passed to sequence setSize method"
//   (IllegalArgumentException); "Requested sequence larger than platform
//   maximum size" (MemoryAllocationException) for a capacity of 2^61 - 1 or
//   more, or storage larger than the machine's memory.
//
// Thread safety: none; a sequence is used only by the thread running its
// owner.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUSEQUENCE_H
#define VQENGINE_TYPES_ZAVUVIVIVUSEQUENCE_H

#include <cstdint>
#include <optional>

#include "types/ObjectCC.h"
#include "types/ObjectScaffold.h"
#include "types/ObjectVisitorVeneer.h"
#include "types/ParseString.h"
#include "types/ToString.h"
#include "runtime/ZavuvivivuValue.h"
#include "vqtl/CircularBufferPile.h"

namespace com::veloq {
class EngineLayout;
}  // namespace com::veloq

namespace com::veloq::zavuvivivu {

class PersistentSequence;
class ZavuvivivuSequenceType;

class ZavuvivivuSequence
    : public ObjectScaffold<ZavuvivivuSequence, ObjectVisitorVeneer<ObjectCC<ZavuvivivuObjectBaseGC> > >,
      public vqtl::DummyPersistentCallback {
 public:
  using Buffer = vqtl::CircularBufferPile<ZavuvivivuValue, ZavuvivivuSequence>;
  using PersistentType = PersistentSequence;

  // A sequence of type with count elements (for a persistent owner, a
  // PersistentSequence). The slots are for the caller to fill; with
  // zeroFill they start as 0 (null objects).
  static ZavuvivivuSequence* factory(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args, uint64_t count,
                                     bool zeroFill);

  // One constructor per creation kind (MakeInstance.h); a copy holds the
  // source's element words in storage of its own.
  ZavuvivivuSequence(ZavuvivivuType* type, const visitors::Initialise& v);
  ZavuvivivuSequence(ZavuvivivuObjectBase* source, const visitors::CopyAcyclic& v);
  ZavuvivivuSequence(ZavuvivivuObjectBase* source, const visitors::CopyShape& v);
  ZavuvivivuSequence(ZavuvivivuObjectBase* source, const visitors::CopyForCC& v);
  ZavuvivivuSequence(ZavuvivivuType* type, const visitors::RecoveryCreation& v);

  ZavuvivivuSequenceType* sequenceType() const;
  ZavuvivivuType* elementType() const;

  uint64_t size() const { return elements_.size(); }
  ZavuvivivuValue& operator[](uint64_t i) { return elements_[i]; }
  const ZavuvivivuValue& operator[](uint64_t i) const { return elements_[i]; }
  Buffer& buffer() { return elements_; }
  // Where the ring takes its storage from: this sequence's pile, or the
  // object pool counted on the owner.
  Buffer::Context bufferContext() { return {this, getPile()}; }

  // --- element operations; thread is the instance making the change ---
  // The address of element index.
  ZavuvivivuValue* lookup(long index) {
    if (index < 0 || static_cast<uint64_t>(index) >= size()) [[unlikely]] outOfBounds();
    return &elements_[static_cast<uint64_t>(index)];
  }
  // Stores value as element index.
  void set(long index, ZavuvivivuValue value, MThread* thread, bool noPersist);
  // Appends value.
  void append(ZavuvivivuValue value, MThread* thread) {
    if (persistent_ || elements_.full()) [[unlikely]] {
      appendSlowly(value);
      return;
    }
    elements_.pushBack(value);
  }
  // Makes value element index (0 <= index <= size()).
  void insert(MThread* thread, ZavuvivivuValue value, long index);
  // Removes element index (0 <= index < size()); the value is dropped.
  void remove(MThread* thread, long index) {
    if (index < 0 || static_cast<uint64_t>(index) >= size() || persistent_) [[unlikely]] {
      removeSlowly(index);
      return;
    }
    elements_.remove(static_cast<uint64_t>(index), *this, bufferContext());
  }
  // Makes the size n: new elements are the element type's default for the
  // owner, or, uninitialised, slots for the caller to fill (see the class
  // comment for the persistence of that form).
  void setSize(MThread* thread, long n, bool uninitialised);
  // Reserves room for n elements (n >= 0), or gives pool storage back down
  // to what the elements need when n is far below the capacity.
  void setCapacity(long n);
  // Appends other's elements in order (other may be this sequence).
  void appendSequence(MThread* thread, ZavuvivivuSequence& other);
  // Reverses the order of the elements.
  void reverse(MThread* thread);
  // Sorts the elements by the element type's ordering (ZavuvivivuType::sort).
  void sort(MThread* thread);
  // Empties the sequence and gives pool storage back.
  virtual void clear();
  // Told after the element at the integer index indexValue was changed in
  // place: when the index is in range and the element still holds expected
  // (if given), its row is rewritten. Other indexes change nothing.
  using ObjectScaffold::mutating;
  void mutating(ZavuvivivuValue indexValue, MThread* thread, std::optional<ZavuvivivuValue> expected) override;

  // The persistent form of this sequence, or null for a plain one.
  PersistentSequence* asPersistentSequence();

  // --- the scaffold's view: the elements are the fields ---
  unsigned fieldCount() const { return static_cast<unsigned>(size()); }
  ZavuvivivuValue& field(unsigned i) { return elements_[i]; }
  ZavuvivivuType* fieldType(unsigned) const { return elementType(); }
  // The collector's mark function of every field.
  MarkFunction elementMark() const;

  // The text form (written and read through the type's scaffold): "[",
  // the elements by the element type separated by ",", "]".
  void applyVisitor(visitors::ToString& writer);
  void applyVisitor(visitors::ParseString& reader);

  // The memory profile counts the object and its storage, then the
  // elements (the scaffold's fixed per-value size is not used).
  void estimateSizeCount(memprofiler::ObjectCounter& counter) override;
  static constexpr uint64_t kProfiledSize = 0;

  // --- what the ring asks of its owner ---
  [[noreturn]] static void sizeLimitExceeded();
  // Whether storage of that many bytes can exist on this machine (no more
  // than its physical memory).
  static bool tableFits(uint64_t bytes);

 protected:
  // Releases pool storage.
  ~ZavuvivivuSequence() override;

  // The bytes a profile counts for the object itself.
  virtual uint64_t objectBytes() const { return sizeof(ZavuvivivuSequence); }

  // Set by the persistent form: changes are recorded for its rows.
  bool persistent_ = false;

  // Native code reads these fields in place (native/EngineLayout.cpp).
  friend class com::veloq::EngineLayout;

 private:
  [[noreturn]] static void outOfBounds();
  // append when growing first or recording the change.
  void appendSlowly(ZavuvivivuValue value);
  // remove with its bounds error or recording the change.
  void removeSlowly(long index);
  // A copy's storage: the source's element words, in slots 0..size-1.
  void copyElementsFrom(ZavuvivivuObjectBase* source);
  // Grows storage for at least minimum elements.
  void grow(uint64_t minimum) { elements_.grow(minimum, bufferContext()); }
  // Pool storage shrinks when the size is at most half the capacity.
  void trimAfterSizeChange(uint64_t n);

  Buffer elements_;
};

}  // namespace com::veloq::zavuvivivu

// The persistent variant completes the class: the scaffold's copies may make
// one (MakeInstance), wherever a sequence is copied.
#include "types/PersistentSequence.h"

#endif
