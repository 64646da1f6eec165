// esq::details::WindowStorage: the items of one bounded window of a
// positional aggregate (first, last, nth), held in whichever of three forms
// suits the order in which the window lets its items go.
//
//   WindowStorage w;                                   // an empty Simples, base 0
//   uint64_t p = std::visit(visitAdd{&value}, w);      // 1, 2, 3, ...
//   std::visit(visitRemove{args, 1, &w}, w);           // args[1] holds a position
//   ZavuvivivuValue v = std::visit(visitNth<forwards, traits::IntegerTraits>{0, thread}, w);
//
// Positions are unsigned 64-bit numbers from 1; every add hands out one more
// than the last one handed out, whatever the form and across its changes,
// and a position is never reused. The forms, in variant order:
//   0 Simples      a queue: every removal so far took the oldest item
//   1 LowDensity   present items by position: the window became sparse
//   2 HighDensity  a queue with holes: an item left out of order
// Add never changes the form. Remove of any item but the oldest turns a
// Simples into a HighDensity (DEBUG "Non-FIFO window for positional
// aggregate detected"); a HighDensity whose S slots hold P < S / 16 present
// items when S >= 257, or P < S / 4 when S >= 16385, turns into a LowDensity
// (DEBUG "Sparse window for positional aggregate detected"). Nothing turns
// back, so each line is logged at most once per storage. The lines go to
// the stream queries' logger "veloq.streams" (the one their network holds). A remove of a
// position that is not present (never handed out, or removed already)
// changes nothing and logs nothing.
//
// Items are raw 8-byte slots; for string and location windows they refer to
// objects that the storage neither counts nor releases: the owning state's
// walks keep them alive (forEachPresent). Copies keep the form and every
// field as they stand (absent slots keep their raw words).
//
// Thread safety: none; a storage belongs to one aggregate state, used by
// the thread that runs its owner.
#ifndef VQENGINE_AGGREGATES_WINDOWSTORAGE_H
#define VQENGINE_AGGREGATES_WINDOWSTORAGE_H

#include <cstdint>
#include <map>
#include <optional>
#include <variant>

#include "aggregates/AggregateTraits.h"
#include "aggregates/SlotRing.h"
#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {
class MThread;
}

namespace com::veloq::zavuvivivu::esq::details {

// Which end of the window n-th lookups count from: first and nth from the
// oldest present item, last from the newest.
enum Direction { forwards, backwards };

struct Simples {
  SlotRing<ZavuvivivuValue> values;  // oldest first, all present
  uint64_t base = 0;                   // the position before values[0]
};

struct HighDensity {
  SlotRing<ZavuvivivuValue> values;  // slot i: position base + 1 + i
  SlotRing<uint8_t> presentFlags;    // one per slot: 1 while present
  uint64_t base = 0;
  uint64_t absentCount = 0;  // slots whose flag is 0; never the first slot after a remove

  // Takes over simples' slots (each present) and base; simples is left with
  // this storage's former, empty, slots. Called on an empty HighDensity.
  void swap(Simples& simples);
};

struct LowDensity {
  std::map<uint64_t, ZavuvivivuValue> items;  // present items only
  uint64_t lastPosition = 0;                  // the last position handed out

  // Enters dense's present slots under their positions; dense is unchanged.
  // Called on an empty LowDensity.
  void swap(HighDensity& dense);
};

using WindowStorage = std::variant<Simples, LowDensity, HighDensity>;

// Whether a HighDensity of slots slots, absent of them absent, keeps so few
// present items that it turns into a LowDensity (the rule above).
bool isSparse(uint64_t slots, uint64_t absent);

// The number of present items.
uint64_t presentCount(const WindowStorage& window);

// Adds *value; returns its position. (The queue forms inline: they are
// the path of every item.)
struct visitAdd {
  const ZavuvivivuValue* value;
  uint64_t operator()(Simples& s) const {
    s.values.push_back(*value);
    return s.base + s.values.size();
  }
  uint64_t operator()(HighDensity& h) const {
    h.values.push_back(*value);
    h.presentFlags.push_back(1);
    return h.base + h.values.size();
  }
  uint64_t operator()(LowDensity& l) const;
};

// Removes the item whose position is args[positionIndex] (args: a call's
// arguments after the receiver) from *window, which may change form.
struct visitRemove {
  const ZavuvivivuValue* args;
  unsigned positionIndex;
  WindowStorage* window;
  // The oldest item inline (the path of every item of a FIFO window).
  void operator()(Simples& s) const {
    if (args[positionIndex].u == s.base + 1 && !s.values.empty()) {
      s.values.pop_front();
      ++s.base;
    } else {
      removeOutOfOrder(s);
    }
  }
  void operator()(HighDensity& h) const;
  void operator()(LowDensity& l) const;

 private:
  void removeOutOfOrder(Simples& s) const;
};

// The (k + 1)-th present item counted from the oldest (or, backwards, the
// newest), k = n, or n + m for a negative n (m present items); nothing when
// k is outside 0 .. m - 1.
std::optional<ZavuvivivuValue> nthPresent(const WindowStorage& window, int64_t n, Direction direction);

// What a lookup without enough present items gives: float NaN
// (0x7FF8000000000000), decimal NaN, 0, false, the shared empty string (all
// without owner), a new default location made for `owner`, whose collector
// frees it once it is unreachable (null: for no owner, the caller frees it).
template <class Traits>
ZavuvivivuValue missingValue(MThread* owner);
template <>
ZavuvivivuValue missingValue<traits::FloatTraits>(MThread* owner);
template <>
ZavuvivivuValue missingValue<traits::DecimalTraits>(MThread* owner);
template <>
ZavuvivivuValue missingValue<traits::IntegerTraits>(MThread* owner);
template <>
ZavuvivivuValue missingValue<traits::BooleanTraits>(MThread* owner);
template <>
ZavuvivivuValue missingValue<traits::StringTraits>(MThread* owner);
template <>
ZavuvivivuValue missingValue<traits::LocationTraits>(MThread* owner);

// The n-th lookup: the stored word found, else Traits' missing value, made
// for `thread` (the calling monitor instance; null: for no owner).
template <Direction D, class Traits>
struct visitNth {
  int64_t n;
  MThread* thread;
  ZavuvivivuValue operator()(const WindowStorage& window) const {
    // A queue directly, inline; the other forms walk.
    if (const Simples* s = std::get_if<Simples>(&window)) {
      const auto m = static_cast<int64_t>(s->values.size());
      const int64_t k = n < 0 ? n + m : n;
      if (k < 0 || k >= m) return missingValue<Traits>(thread);
      return s->values[static_cast<uint64_t>(D == backwards ? m - 1 - k : k)];
    }
    std::optional<ZavuvivivuValue> found = nthPresent(window, n, D);
    return found ? *found : missingValue<Traits>(thread);
  }
};

// The walk of a window's items: visit(context, valueType, slot) for each
// present item in ascending position, null items included, until it returns
// true (then forEachPresent returns true). Nothing when valueType is
// primitive: those items hold no objects. A visit may store a new value
// into its slot; the walk changes nothing else. One piece of code for every
// state class, the value type being an argument.
using ItemVisit = bool (*)(void* context, ZavuvivivuType* valueType, ZavuvivivuValue& slot);
bool forEachPresent(WindowStorage& window, ZavuvivivuType* valueType, ItemVisit visit, void* context);

// forEachPresent with a callable v(valueType, slot) -> bool.
template <class V>
struct visitVisitor {
  V& visitor;
  ZavuvivivuType* valueType;
  bool operator()(WindowStorage& window) const {
    return forEachPresent(
        window, valueType,
        [](void* context, ZavuvivivuType* type, ZavuvivivuValue& slot) -> bool {
          return (*static_cast<V*>(context))(type, slot);
        },
        &visitor);
  }
};

}  // namespace com::veloq::zavuvivivu::esq::details

#endif
