// HyperVolume: one box in the space of a HyperTree's dimensions: an event
// template (the bounds a listener accepts) or an incoming event (a probe).
//
// Each dimension has a lower and an upper bound, each inclusive unless
// marked exclusive, or no bound. Dimensions are numbered by kind: the tree's
// float dimensions first, then decimal, integer and string ones
// (PartitionType::Disc).
//
// Full form: an entry array of 2N + 1 PartitionType entries from the pool
// of arrays of that size (entryPool): entry 0 the exclusive mask (bit j - 1 for entry j), entry
// 2i + 1 the lower slot of dimension i, entry 2i + 2 its upper slot. Every
// slot is stored so that "the box contains the point on this entry" reads
// "box entry <= point entry": a lower bound as it is, an upper bound through
// an order-reversing map (floats and decimals negated, integers complemented
// (INT64_MAX maps to INT64_MIN, never overflowing), strings complemented and
// descending). No bound is minus infinity, INT64_MIN, the negated decimal
// infinity or a string without units. An inverted volume (a probe) swaps
// the two slots in every setter, so a probe point [v, v] stores the same
// entries as a box [v, v], and for a probe range [a, b] containment becomes
// overlap with [a, b].
//
// Exact-key form (made only by tryPrimaryKeyOptimization, which the tree's
// add calls): the lower-slot value of one dimension is kept, every other
// dimension is a wildcard, the mask is empty and the array has gone back to
// the pool.
//
// Keyed: a full-form listener box that pins one integer or string
// dimension to a single inclusive value and bounds others too may be
// stored by the tree's exact-key lookup under that value, its other bounds
// checked after the hash probe. The tree marks such a volume (setKeyed) so
// that remove finds it there again; the mark is registration state, not
// form, and a copy does not carry it.
//
// Text forms (toString): per dimension "*" (or "[,]" for a string
// dimension, "[0,1]" where booleanDims is set) when unbounded, else the
// bounds in "[" / "(" and "]" / ")" with an unbounded side left empty
// ("[5,]", "(5,]"), strings quoted; items separated by ",".
//
// Contracts: the tree must outlive every use of the volume but its
// destruction: a volume keeps what it needs to free itself, so one held past
// its tree (the action lookup's volumes at engine release) is destroyed
// safely. A dimension's setters must match its kind. Slots
// start without bound (string slots of a probe at plus infinity). A null
// text leaves its slot unchanged; a probe skips a string slot on which no
// stored box of the tree has a string bound (the slot stays at plus
// infinity, which changes no result). Accessors of the entry array need the
// full form, those of the kept value the exact-key form.
//
// Thread safety: a volume is used by one thread at a time.
#ifndef VQENGINE_EVENTS_HYPERVOLUME_H
#define VQENGINE_EVENTS_HYPERVOLUME_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "events/PartitionType.h"

namespace com::veloq {
class StringBuffer;
class ObjectPool;
}  // namespace com::veloq

namespace com::veloq::zavuvivivu {

class HyperTree;

class HyperVolume {
 public:
  // primaryKeyDim of a volume in full form.
  static constexpr uint32_t kFullForm = 0xFFFFFFFFu;

  // The pool of listeners' volumes: blocks of sizeof(HyperVolume).
  static ObjectPool pool;
  // The pool of entry arrays of volumes with dims dimensions (1 to 32):
  // blocks of exactly 2 * dims + 1 entries. The pools live as long as the
  // process.
  static ObjectPool& entryPool(unsigned dims);

  // A volume in full form for tree; inverted marks a probe.
  HyperVolume(const HyperTree* tree, bool inverted);
  // The same form, inversion and tree; string blocks are shared.
  HyperVolume(const HyperVolume& other);
  HyperVolume& operator=(const HyperVolume&) = delete;
  ~HyperVolume();

  // Bounds of dimension dim, by the dimension's kind.
  void setMin(double v, unsigned dim);
  void setMax(double v, unsigned dim);
  void setMin(decimal64 v, unsigned dim);
  void setMax(decimal64 v, unsigned dim);
  void setMin(int64_t v, unsigned dim);
  void setMax(int64_t v, unsigned dim);
  void setMin(const char* text, unsigned dim);
  void setMax(const char* text, unsigned dim);
  void setMinBoundaryExclusive(unsigned dim);
  void setMaxBoundaryExclusive(unsigned dim);

  bool isInverted() const { return inverted_; }
  const HyperTree* getTree() const { return tree_; }
  bool isExactKey() const { return primaryKeyDim_ != kFullForm; }
  // kFullForm, or the dimension of the kept value.
  uint32_t getPrimaryKeyDim() const { return primaryKeyDim_; }

  // Full form: the 2N + 1 entries.
  PartitionType* getEntries() { return entries_; }
  const PartitionType* getEntries() const { return entries_; }
  uint64_t getExclusiveMask() const { return entries_[0].mask; }

  // Exact-key form: the kept value.
  const PartitionType& getKeyValue() const { return keyValue_; }
  // Exact-key form: keeps key (retained) in place of the kept value
  // (released), so that equal string keys share one block.
  void shareKeyValue(const PartitionType& key);

  // Whether the two slots of a dimension of kind mean no bound.
  static bool isWildcard(PartitionType::Disc kind, const PartitionType& lower, const PartitionType& upper);
  // Whether the two slots of a dimension of kind hold one value (a float
  // NaN never does).
  static bool isEquality(PartitionType::Disc kind, const PartitionType& lower, const PartitionType& upper);

  // Turns a listener's box that pins exactly one dimension to a single
  // value (inclusive, every other dimension a wildcard, the dimension not
  // excluded by the tree, and requiredDim when given) into the exact-key
  // form. Returns whether the volume is in exact-key form, and its
  // dimension; a volume already in that form answers (true, its dimension).
  std::pair<bool, unsigned> tryPrimaryKeyOptimization(std::optional<unsigned> requiredDim);

  // Full form, not a probe: the first integer or string dimension (or
  // requiredDim when given) that the box pins to a single inclusive value
  // and the tree does not exclude from serving as the exact key; nothing
  // when there is none.
  std::optional<unsigned> keyDimension(std::optional<unsigned> requiredDim) const;
  // Whether the tree's exact-key lookup holds this full-form volume.
  bool isKeyed() const { return keyed_; }
  void setKeyed(bool keyed) { keyed_ = keyed; }

  // Bytes the volume holds: 32, plus per string slot 16 inline or 4L + 17
  // with a block; exact-key form: 48 for an inline string key, 4L + 49 with
  // a block, 32 for other kinds.
  std::size_t estimateMemUsage() const;

  // Whether this box (full form) contains every point of probe (full form):
  // leafMatch and edgeCheck below.
  bool contains(const HyperVolume& probe) const;

  // The index's tests of a stored array of bounds against a probe's
  // entries, both of tree's shape. leafMatch: no probe entry lies below the
  // bound entry. edgeCheck: no entry that either mask makes exclusive holds
  // equal values.
  static bool leafMatch(const HyperTree& tree, const PartitionType* bounds, const PartitionType* probe);
  static bool edgeCheck(const HyperTree& tree, const PartitionType* bounds, const PartitionType* probe);

  // Copies the 2N + 1 entries of tree's shape from source to target,
  // sharing (retaining) string blocks.
  static void copyEntries(const HyperTree& tree, const PartitionType* source, PartitionType* target);
  // Releases the string blocks of the 2N + 1 entries of tree's shape.
  static void releaseEntries(const HyperTree& tree, PartitionType* entries);

  // The text form (see above); booleanDims marks boolean dimensions.
  void toString(StringBuffer& out, const std::vector<bool>& booleanDims) const;

 private:
  // The entry a setter writes for dim: the lower slot, or the upper slot
  // when upper; swapped in an inverted volume.
  PartitionType& slotFor(unsigned dim, bool upper) {
    return entries_[2 * dim + 1 + ((upper != inverted_) ? 1 : 0)];
  }
  void setText(const char* text, unsigned dim, bool upper);
  bool hasStringKey() const { return 2 * primaryKeyDim_ + 1 >= stringStart_; }
  // Copies entries [0, end), retaining the string slots [stringStart, end);
  // releases those string slots.
  static void copyRange(const PartitionType* source, PartitionType* target, unsigned stringStart, unsigned end);
  static void releaseStrings(PartitionType* entries, unsigned stringStart, unsigned end);
  void setExclusive(unsigned dim, bool upper);
  PartitionType::Disc kind(unsigned dim) const;
  // The wildcard text of dim.
  void wildcardText(unsigned dim, const std::vector<bool>& booleanDims, StringBuffer& out) const;
  // The value of entry (lower or upper slot of a dimension of kind), mapped
  // back; nothing when it means no bound.
  static void toStringValue(PartitionType::Disc kind, const PartitionType& entry, bool upper, StringBuffer& out);

  const HyperTree* tree_;
  uint32_t primaryKeyDim_ = kFullForm;
  bool inverted_;
  // The first string slot and the entry past the last slot (2N + 1): what
  // destruction needs without the tree.
  uint8_t stringStart_;
  uint8_t end_;
  bool keyed_ = false;
  union {
    PartitionType* entries_;
    PartitionType keyValue_;
  };
};

}  // namespace com::veloq::zavuvivivu

#endif
