// HyperString: a string bound of a match volume (HyperVolume) in the form
// the interval index compares: the text as 32-bit big-endian units, so that
// comparing units as unsigned numbers orders texts bytewise.
//
// Layout (16 bytes, trivially copyable so that it can live in the union
// PartitionType):
//   flags bits 2-31: the length L in units;
//   flags bit 1: descending: the units are complemented, and of a string and
//     its own prefix the longer one sorts first (how a volume stores an
//     upper bound);
//   flags bit 0: only when L is 0: clear for minus infinity (below every
//     string), set for plus infinity (above every string).
// Up to two units lie inline; longer strings point to a shared block of
// 4 + 4L bytes from ObjectPool::allocVariableSize: a 32-bit reference count
// followed by the units.
//
// Contracts: copying the struct copies the reference, not the count: a copy
// that is kept must call retain(), and every kept copy calls release() once.
// Building and comparing strings is HyperStringUtil's work.
//
// Thread safety: the block count is changed atomically, so copies of one
// value may be retained and released on different threads; anything else
// about one HyperString is used by one thread at a time.
#ifndef VQENGINE_EVENTS_HYPERSTRING_H
#define VQENGINE_EVENTS_HYPERSTRING_H

#include <atomic>
#include <cstdint>

namespace com::veloq::zavuvivivu {

struct HyperString {
  static constexpr uint32_t kPlusInfinity = 1;
  static constexpr uint32_t kDescending = 2;
  static constexpr unsigned kLengthShift = 2;
  // The most units that lie inline.
  static constexpr uint32_t kInlineUnits = 2;
  // The longest string the flags can describe, in units.
  static constexpr uint32_t kMaxLength = 0xFFFFFFFFu >> kLengthShift;

  uint32_t flags;
  union {
    uint32_t inlineUnits[kInlineUnits];
    // The shared block: the count, then the units.
    uint32_t* block;
  };

  // A string without units: minus infinity, or plus infinity when
  // plusInfinity; descending sets the descending flag.
  static HyperString none(bool descending, bool plusInfinity) {
    HyperString s;
    s.flags = (descending ? kDescending : 0u) | (plusInfinity ? kPlusInfinity : 0u);
    s.block = nullptr;
    return s;
  }

  uint32_t length() const { return flags >> kLengthShift; }
  bool hasUnits() const { return flags >= (1u << kLengthShift); }
  bool isDescending() const { return (flags & kDescending) != 0; }
  // Meaningful only without units.
  bool isPlusInfinity() const { return (flags & kPlusInfinity) != 0; }
  bool isInline() const { return length() <= kInlineUnits; }
  const uint32_t* units() const { return isInline() ? inlineUnits : block + 1; }
  uint32_t* units() { return isInline() ? inlineUnits : block + 1; }

  // A kept copy: raises the block's count (nothing for inline units).
  void retain() const {
    if (!isInline()) std::atomic_ref<uint32_t>(*block).fetch_add(1, std::memory_order_relaxed);
  }
  // Drops this copy: lowers the block's count and frees the block at zero.
  // The value then has no units (minus infinity; the descending flag kept).
  void release() {
    if (!isInline()) releaseBlock();
    flags &= kDescending;
    block = nullptr;
  }

 private:
  void releaseBlock() const;
};

}  // namespace com::veloq::zavuvivivu

#endif
