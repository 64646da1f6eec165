/*
 * Implements a box over a tree's dimensions as a flat array of slots, encoded so that one "bound
 * <= probe" comparison per slot serves lower and upper bounds alike. The constructor fills the
 * slots with "no bound", the setters encode values into them, and contains runs leafMatch and then
 * edgeCheck over two such arrays. tryPrimaryKeyOptimization can replace the array with a single
 * kept value, after which code must test isExactKey before touching the union. String slots hold
 * counted blocks, so each path that copies, overwrites or drops entries pairs retain with release.
 */
#include "events/HyperVolume.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <new>

#include "engineclient/StringBuffer.h"
#include "events/HyperStringUtil.h"
#include "events/HyperTree.h"
#include "platform/ObjectPool.h"
#include "platform/Platform.h"
#include "vqtl/StringUtil.h"

namespace com::veloq::zavuvivivu {

namespace {

// The decimal minus infinity: a decimal slot without bound.
constexpr uint64_t kDecimalMinusInfinity = 0xF800000000000000ULL;

// The first entry of each kind's slots and the entry past the last slot,
// for a tree of the given shape: float slots are [1, decimalStart), and so
// on up to string slots [stringStart, end).
struct SlotRanges {
  // Members are initialised in declaration order and each start is computed from the one before,
  // so this order must stay.
  unsigned decimalStart;
  unsigned integerStart;
  unsigned stringStart;
  unsigned end;

  // One float, no decimal, two integer and one string dimension give starts 3, 3 and 7 and end 9:
  // floats in entries 1 and 2, an empty decimal range, integers in 3 to 6, strings in 7 and 8.
  explicit SlotRanges(const HyperTree& tree)
      : decimalStart(1 + 2 * tree.getFloatDims()),
        integerStart(decimalStart + 2 * tree.getDecimalDims()),
        stringStart(integerStart + 2 * tree.getIntegerDims()),
        end(stringStart + 2 * tree.getStringDims()) {}
};

// Dimension i has its lower slot at 2i + 1 and its upper slot at 2i + 2, so parity alone tells
// them apart; entry 0 is the mask and must not be passed.
bool isUpperEntry(unsigned j) { return (j & 1) == 0; }

}  // namespace

ObjectPool HyperVolume::pool(sizeof(HyperVolume), "");

ObjectPool& HyperVolume::entryPool(unsigned dims) {
  // Built once, on first use, for every tree shape; never destroyed, so
  // volumes freed during process exit still find their pool.
  static ObjectPool* const pools = [] {
    // Raw storage with placement new lets each element be built with its own block size. Index n -
    // 1 holds the pool for n dimensions, so dims must lie between 1 and 32.
    auto* all = static_cast<ObjectPool*>(::operator new(32 * sizeof(ObjectPool)));
    for (unsigned n = 1; n <= 32; ++n) new (&all[n - 1]) ObjectPool((2 * n + 1) * sizeof(PartitionType), "");
    return all;
  }();
  return pools[dims - 1];
}

HyperVolume::HyperVolume(const HyperTree* tree, bool inverted) : tree_(tree), inverted_(inverted) {
  SlotRanges r(*tree);
  // With at most 32 dimensions the end is at most 65, so both positions fit in a byte.
  stringStart_ = static_cast<uint8_t>(r.stringStart);
  end_ = static_cast<uint8_t>(r.end);
  entries_ = static_cast<PartitionType*>(entryPool(tree->dimensions()).alloc());
  entries_[0].mask = 0;
  // Every slot starts without bound, so a dimension nobody sets is a
  // wildcard rather than whatever the pool block held.
  unsigned j = 1;
  for (; j < r.decimalStart; ++j) entries_[j].f = -std::numeric_limits<double>::infinity();
  for (; j < r.integerStart; ++j) entries_[j].decimalBits = kDecimalMinusInfinity;
  for (; j < r.stringStart; ++j) entries_[j].i = Platform::minInt64;
  for (; j < r.end; ++j) entries_[j].s = HyperString::none(isUpperEntry(j), inverted);
}

HyperVolume::HyperVolume(const HyperVolume& other)
    : tree_(other.tree_),
      primaryKeyDim_(other.primaryKeyDim_),
      inverted_(other.inverted_),
      stringStart_(other.stringStart_),
      end_(other.end_) {
  // The initialiser list has already copied the form and stringStart_, which isExactKey and
  // hasStringKey read to choose the live union member.
  if (isExactKey()) {
    keyValue_ = other.keyValue_;
    if (hasStringKey()) keyValue_.s.retain();
    return;
  }
  entries_ = static_cast<PartitionType*>(entryPool(end_ / 2).alloc());
  copyRange(other.entries_, entries_, stringStart_, end_);
}

// Uses no tree: the volume may outlive it.
HyperVolume::~HyperVolume() {
  if (isExactKey()) {
    if (hasStringKey()) keyValue_.s.release();
    return;
  }
  releaseStrings(entries_, stringStart_, end_);
  // end_ is 2N + 1, so integer division gives back N: an end of 7 selects the pool for 3
  // dimensions, the one the constructor allocated from.
  entryPool(end_ / 2).free(entries_);
}

void HyperVolume::releaseStrings(PartitionType* entries, unsigned stringStart, unsigned end) {
  for (unsigned j = stringStart; j < end; ++j) entries[j].s.release();
}

PartitionType::Disc HyperVolume::kind(unsigned dim) const { return tree_->kind(dim); }

// The target is overwritten without releasing anything, so it must not own string blocks when this
// is called.
void HyperVolume::copyEntries(const HyperTree& tree, const PartitionType* source, PartitionType* target) {
  SlotRanges r(tree);
  copyRange(source, target, r.stringStart, r.end);
}

void HyperVolume::copyRange(const PartitionType* source, PartitionType* target, unsigned stringStart,
                              unsigned end) {
  // The plain copy includes the mask in entry 0 and duplicates string handles without counting
  // them; the loop after it adds the missing references.
  std::copy(source, source + end, target);
  for (unsigned j = stringStart; j < end; ++j) target[j].s.retain();
}

void HyperVolume::releaseEntries(const HyperTree& tree, PartitionType* entries) {
  SlotRanges r(tree);
  releaseStrings(entries, r.stringStart, r.end);
}

void HyperVolume::setMin(double v, unsigned dim) { slotFor(dim, false).f = inverted_ ? -v : v; }
// Negation turns "point <= max" into "stored bound <= stored point". A probe's maximum goes to the
// lower slot unnegated, where it is compared with the box's minimum.
void HyperVolume::setMax(double v, unsigned dim) { slotFor(dim, true).f = inverted_ ? v : -v; }

void HyperVolume::setMin(decimal64 v, unsigned dim) {
  slotFor(dim, false).decimalBits = (inverted_ ? v.negate() : v).bits();
}
void HyperVolume::setMax(decimal64 v, unsigned dim) {
  slotFor(dim, true).decimalBits = (inverted_ ? v : v.negate()).bits();
}

void HyperVolume::setMin(int64_t v, unsigned dim) { slotFor(dim, false).i = inverted_ ? ~v : v; }
// A box maximum of 10 is stored as -11 and a probe point 7 as -8 in the same slot; -11 <= -8 holds
// just as 7 <= 10 does. Complement is used because negating INT64_MIN would overflow.
void HyperVolume::setMax(int64_t v, unsigned dim) { slotFor(dim, true).i = inverted_ ? v : ~v; }

void HyperVolume::setMin(const char* text, unsigned dim) { setText(text, dim, false); }
void HyperVolume::setMax(const char* text, unsigned dim) { setText(text, dim, true); }

void HyperVolume::setText(const char* text, unsigned dim, bool upper) {
  if (text == nullptr) return;
  // The same index that slotFor computes, kept as a number because the bound count and the choice
  // of encoding depend on it.
  unsigned j = 2 * dim + 1 + ((upper != inverted_) ? 1 : 0);
  // No stored box bounds this slot: the probe's plus infinity answers alike.
  if (inverted_ && tree_->getStringBoundCount(j) == 0) return;
  // The encoding follows the slot, not the caller's side: a probe's minimum lands in an upper slot
  // and so needs the inverted form.
  HyperString s =
      isUpperEntry(j) ? HyperStringUtil::convertToInvertedIntArray(text) : HyperStringUtil::convertToIntArray(text);
  if (inverted_) s.flags |= HyperString::kPlusInfinity;
  // A slot set again gives up its former block rather than leaking it.
  entries_[j].s.release();
  entries_[j].s = s;
}

void HyperVolume::setExclusive(unsigned dim, bool upper) {
  // Entry j owns bit j - 1, with the same swap as the setters. An exclusive minimum of dimension 1
  // sets bit 2 in a box but bit 3 in a probe, so the mark stays with its value.
  entries_[0].mask |= uint64_t{1} << (2 * dim + ((upper != inverted_) ? 1 : 0));
}
void HyperVolume::setMinBoundaryExclusive(unsigned dim) { setExclusive(dim, false); }
void HyperVolume::setMaxBoundaryExclusive(unsigned dim) { setExclusive(dim, true); }

void HyperVolume::shareKeyValue(const PartitionType& key) {
  if (hasStringKey()) {
    // Retaining first keeps the block alive when key already shares the block held here.
    key.s.retain();
    keyValue_.s.release();
  }
  keyValue_ = key;
}

// Both sides must be open; a dimension bounded on one side only is not a wildcard and blocks the
// exact-key form.
bool HyperVolume::isWildcard(PartitionType::Disc kind, const PartitionType& lower, const PartitionType& upper) {
  switch (kind) {
    case PartitionType::kFloat: {
      constexpr double none = -std::numeric_limits<double>::infinity();
      return lower.f == none && upper.f == none;
    }
    case PartitionType::kDecimal: {
      decimal64 none = decimal64::fromBits(kDecimalMinusInfinity);
      return lower.decimal() == none && upper.decimal() == none;
    }
    case PartitionType::kInteger:
      return lower.i == Platform::minInt64 && upper.i == Platform::minInt64;
    case PartitionType::kString:
      return !lower.s.hasUnits() && !upper.s.hasUnits();
    default:
      return false;
  }
}

// Undoes the upper slot's mapping and compares. The integer box [5,5] holds 5 and -6, and ~(-6) is
// 5. An unbounded dimension does not pass: INT64_MIN is not its own complement.
bool HyperVolume::isEquality(PartitionType::Disc kind, const PartitionType& lower, const PartitionType& upper) {
  switch (kind) {
    case PartitionType::kFloat:
      return lower.f == -upper.f;
    case PartitionType::kDecimal:
      return lower.decimal() == upper.decimal().negate();
    case PartitionType::kInteger:
      return lower.i == ~upper.i;
    case PartitionType::kString: {
      if (!lower.s.hasUnits() || lower.s.length() != upper.s.length()) return false;
      const uint32_t* lo = lower.s.units();
      const uint32_t* up = upper.s.units();
      for (uint32_t k = 0; k < lower.s.length(); ++k) {
        if (up[k] != ~lo[k]) return false;
      }
      return true;
    }
    default:
      return false;
  }
}

std::pair<bool, unsigned> HyperVolume::tryPrimaryKeyOptimization(std::optional<unsigned> requiredDim) {
  if (isExactKey()) return {true, primaryKeyDim_};
  // A single exclusive side in any dimension rules the form out, since it keeps no mask.
  if (inverted_ || entries_[0].mask != 0) return {false, 0};
  std::optional<unsigned> found;
  unsigned n = tree_->dimensions();
  for (unsigned dim = 0; dim < n; ++dim) {
    PartitionType::Disc k = kind(dim);
    const PartitionType& lower = entries_[2 * dim + 1];
    const PartitionType& upper = entries_[2 * dim + 2];
    if (isEquality(k, lower, upper)) {
      // A second pinned dimension cannot be expressed by one kept value, so the box stays in full
      // form, unchanged.
      if (found) return {false, 0};
      found = dim;
    } else if (!isWildcard(k, lower, upper)) {
      return {false, 0};
    }
  }
  if (!found || tree_->getExactKeyExcluded().test(*found) || (requiredDim && *requiredDim != *found)) {
    return {false, 0};
  }
  // The key is copied out and its string retained before the array goes, because releaseStrings
  // drops the array's own reference. keyValue_ also shares storage with entries_, so assigning it
  // earlier would overwrite the pointer still needed for the free.
  PartitionType key = entries_[2 * *found + 1];
  if (kind(*found) == PartitionType::kString) key.s.retain();
  releaseStrings(entries_, stringStart_, end_);
  entryPool(end_ / 2).free(entries_);
  keyValue_ = key;
  primaryKeyDim_ = *found;
  return {true, *found};
}

std::optional<unsigned> HyperVolume::keyDimension(std::optional<unsigned> requiredDim) const {
  if (isExactKey() || inverted_) return std::nullopt;
  unsigned first = requiredDim.value_or(0);
  // A required dimension narrows the loop to that one index; otherwise the lowest qualifying
  // dimension wins.
  unsigned last = requiredDim ? *requiredDim + 1 : tree_->dimensions();
  for (unsigned dim = first; dim < last; ++dim) {
    PartitionType::Disc k = kind(dim);
    if (k != PartitionType::kInteger && k != PartitionType::kString) continue;
    // Either side exclusive makes the pinned value a range of nothing or
    // of one side: not a key.
    if (((entries_[0].mask >> (2 * dim)) & 3) != 0) continue;
    if (tree_->getExactKeyExcluded().test(dim)) continue;
    if (isEquality(k, entries_[2 * dim + 1], entries_[2 * dim + 2])) return dim;
  }
  return std::nullopt;
}

std::size_t HyperVolume::estimateMemUsage() const {
  if (isExactKey()) {
    if (!hasStringKey()) return 32;
    // A three-unit string key with a block counts 4 * 3 + 49 = 61 bytes.
    return keyValue_.s.isInline() ? 48 : 4 * std::size_t{keyValue_.s.length()} + 49;
  }
  std::size_t total = 32;
  for (unsigned j = stringStart_; j < end_; ++j) {
    const HyperString& s = entries_[j].s;
    total += s.isInline() ? 16 : 4 * std::size_t{s.length()} + 17;
  }
  return total;
}

// Equal values pass here, so exclusive bounds still need edgeCheck. For ranges, box [3,8] holds 3
// and -9 and probe [6,12] holds 12 and -7; 3 <= 12 and -9 <= -7, so they overlap.
bool HyperVolume::leafMatch(const HyperTree& tree, const PartitionType* bounds, const PartitionType* probe) {
  SlotRanges r(tree);
  unsigned j = 1;
  for (; j < r.decimalStart; ++j) {
    if (bounds[j].f > probe[j].f) return false;
  }
  for (; j < r.integerStart; ++j) {
    if (probe[j].decimal() < bounds[j].decimal()) return false;
  }
  for (; j < r.stringStart; ++j) {
    if (probe[j].i < bounds[j].i) return false;
  }
  for (; j < r.end; ++j) {
    if (HyperStringUtil::lessThan(probe[j].s, bounds[j].s)) return false;
  }
  return true;
}

bool HyperVolume::edgeCheck(const HyperTree& tree, const PartitionType* bounds, const PartitionType* probe) {
  // The masks are joined because either side can exclude a shared edge: box [3,8] and probe (8,12]
  // both hold -9 in the upper slot, and the probe's mark alone rejects them. Each step clears the
  // lowest set bit.
  for (uint64_t m = bounds[0].mask | probe[0].mask; m != 0; m &= m - 1) {
    unsigned j = static_cast<unsigned>(std::countr_zero(m)) + 1;
    PartitionType::Disc k = tree.kind((j - 1) / 2);
    // Bits are visited in ascending order, so the walk stops at the first one whose dimension has
    // no kind.
    if (k == PartitionType::kNone) break;
    if (PartitionType::equal(k, bounds[j], probe[j])) return false;
  }
  return true;
}

// Both volumes must be in full form and of this tree's shape, as the entries are read without a
// check.
bool HyperVolume::contains(const HyperVolume& probe) const {
  return leafMatch(*tree_, entries_, probe.entries_) && edgeCheck(*tree_, entries_, probe.entries_);
}

void HyperVolume::toStringValue(PartitionType::Disc kind, const PartitionType& entry, bool upper, StringBuffer& out) {
  switch (kind) {
    case PartitionType::kFloat: {
      double v = upper ? -entry.f : entry.f;
      // The value is mapped back first, so an open upper side appears as plus infinity and prints
      // nothing.
      if (v == (upper ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity())) return;
      char buf[32];
      out << Platform::float64ToChar8(buf, v);
      return;
    }
    case PartitionType::kDecimal: {
      decimal64 v = upper ? entry.decimal().negate() : entry.decimal();
      decimal64 none = decimal64::fromBits(kDecimalMinusInfinity);
      if (v == (upper ? none.negate() : none)) return;
      char buf[decimal64::kMaxTextSize];
      v.toString(buf);
      out << buf;
      return;
    }
    case PartitionType::kInteger: {
      int64_t v = upper ? ~entry.i : entry.i;
      if (v == (upper ? Platform::maxInt64 : Platform::minInt64)) return;
      char buf[24];
      out << Platform::int64ToChar8(buf, v);
      return;
    }
    case PartitionType::kString:
      if (!entry.s.hasUnits()) return;
      vqtl::StringUtil::toString((upper ? HyperStringUtil::convertFromInvertedIntArray(entry.s)
                                        : HyperStringUtil::convertFromIntArray(entry.s))
                                     .c_str(),
                                 out);
      return;
    default:
      return;
  }
}

void HyperVolume::wildcardText(unsigned dim, const std::vector<bool>& booleanDims, StringBuffer& out) const {
  // The vector may be shorter than the number of dimensions; those past its end count as not
  // boolean.
  if (dim < booleanDims.size() && booleanDims[dim]) {
    out << "[0,1]";
  } else {
    out << (kind(dim) == PartitionType::kString ? "[,]" : "*");
  }
}

void HyperVolume::toString(StringBuffer& out, const std::vector<bool>& booleanDims) const {
  unsigned n = tree_->dimensions();
  for (unsigned dim = 0; dim < n; ++dim) {
    if (dim > 0) out << ',';
    PartitionType::Disc k = kind(dim);
    if (isExactKey()) {
      if (dim != primaryKeyDim_) {
        wildcardText(dim, booleanDims, out);
        continue;
      }
      // The kept value is in lower-slot form, so both ends print with upper false; a kept 5 gives
      // "[5,5]".
      out << '[';
      toStringValue(k, keyValue_, false, out);
      out << ',';
      toStringValue(k, keyValue_, false, out);
      out << ']';
      continue;
    }
    const PartitionType& lower = entries_[2 * dim + 1];
    const PartitionType& upper = entries_[2 * dim + 2];
    if (isWildcard(k, lower, upper)) {
      wildcardText(dim, booleanDims, out);
      continue;
    }
    uint64_t mask = entries_[0].mask;
    // Bit 2 * dim belongs to the lower slot and the next bit to the upper one, so each bracket is
    // chosen separately.
    out << (((mask >> (2 * dim)) & 1) ? '(' : '[');
    toStringValue(k, lower, false, out);
    out << ',';
    toStringValue(k, upper, true, out);
    out << (((mask >> (2 * dim + 1)) & 1) ? ')' : ']');
  }
}

}  // namespace com::veloq::zavuvivivu
