/*
 * Holds the less direct paths of a window's storage: out-of-order removal, changes of form,
 * lookups by rank and the walk over object items. Removal drives the changes one way, from Simples
 * through HighDensity to LowDensity. Positions must keep their meaning across each change, so base
 * or lastPosition is carried over together with the items.
 */
#include "aggregates/WindowStorage.h"

#include <iterator>
#include <utility>

#include "logging/CustomLogger.h"
#include "events/ZavuvivivuEvent.h"
#include "execution/MThread.h"
#include "runtime/CategoryLogger.h"
#include "events/ZavuvivivuLocation.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu::esq::details {

namespace {

using logging::LoggingService;

// The stream queries' logger ("veloq.streams", the one their network
// holds), looked up only when a window changes form: at most twice in a
// storage's life.
void logSwitch(const char* message) {
  if (logging::CustomLogger* log = categoryLogger("veloq.streams")) log->callLogger(LoggingService::DEBUG, message);
}

}  // namespace

bool isSparse(uint64_t slots, uint64_t absent) {
  const uint64_t present = slots - absent;
  // Both divisions round down: 257 slots are sparse with 15 present items but not with 16, and
  // 16385 slots with 4095 but not with 4096.
  return (slots >= 257 && present < slots / 16) || (slots >= 16385 && present < slots / 4);
}

void HighDensity::swap(Simples& simples) {
  values.swap(simples.values);
  std::swap(base, simples.base);
  // absentCount is not set here; it has to be 0 already, as in an empty HighDensity.
  presentFlags.assign(values.size(), 1);
}

void LowDensity::swap(HighDensity& dense) {
  // Trailing holes count too, so their positions are not handed out again: base 10 with flags 1,
  // 0, 0 stores only item 11 but sets 13, and the next add gives 14.
  lastPosition = dense.base + dense.values.size();
  for (uint64_t i = 0; i < dense.values.size(); ++i) {
    if (dense.presentFlags[i] != 0) items.emplace_hint(items.end(), dense.base + 1 + i, dense.values[i]);
  }
}

uint64_t presentCount(const WindowStorage& window) {
  switch (window.index()) {
    case 0:
      return std::get<Simples>(window).values.size();
    case 1:
      return std::get<LowDensity>(window).items.size();
    default: {
      const HighDensity& h = std::get<HighDensity>(window);
      return h.values.size() - h.absentCount;
    }
  }
}

uint64_t visitAdd::operator()(LowDensity& l) const {
  // lastPosition is never below a stored key, so the new item belongs at the end and the hint
  // spares a search.
  l.items.emplace_hint(l.items.end(), ++l.lastPosition, *value);
  return l.lastPosition;
}

void visitRemove::removeOutOfOrder(Simples& s) const {
  const uint64_t position = args[positionIndex].u;
  // Not present: nothing to take out, nothing to switch for.
  if (position <= s.base || position - s.base > s.values.size()) return;
  logSwitch("Non-FIFO window for positional aggregate detected");
  // Built aside because emplace destroys the Simples behind s. With base 0 and three items,
  // removing 2 starts from flags 1, 1, 1, and the overload called last clears the second.
  HighDensity aside;
  aside.swap(s);
  window->emplace<HighDensity>(std::move(aside));
  (*this)(std::get<HighDensity>(*window));
}

void visitRemove::operator()(HighDensity& h) const {
  const uint64_t position = args[positionIndex].u;
  // Only a present slot may go: a position at or below base, past the last
  // slot or already absent would count one hole twice.
  if (position <= h.base || position - h.base > h.values.size()) return;
  uint8_t& flag = h.presentFlags[position - h.base - 1];
  if (flag == 0) return;
  flag = 0;
  ++h.absentCount;
  // Drops holes at the front so that the first slot is present again: flags 0, 0, 1 with base 4
  // end as 1 with base 6. If no item is left, absentCount reaches 0 with the last slot, which ends
  // the loop before front() meets an empty ring.
  while (h.absentCount > 0 && h.presentFlags.front() == 0) {
    h.values.pop_front();
    h.presentFlags.pop_front();
    ++h.base;
    --h.absentCount;
  }
  if (!isSparse(h.values.size(), h.absentCount)) return;
  logSwitch("Sparse window for positional aggregate detected");
  LowDensity aside;
  aside.swap(h);
  window->emplace<LowDensity>(std::move(aside));
}

// lastPosition stays as it is, so removing the newest item does not free its position for the next
// add.
void visitRemove::operator()(LowDensity& l) const { l.items.erase(args[positionIndex].u); }

std::optional<ZavuvivivuValue> nthPresent(const WindowStorage& window, int64_t n, Direction direction) {
  const auto m = static_cast<int64_t>(presentCount(window));
  // With three items, -1 becomes 2: the newest when counted forwards, the oldest when counted
  // backwards.
  if (n < 0) n += m;
  if (n < 0 || n >= m) return std::nullopt;
  const bool back = direction == backwards;
  switch (window.index()) {
    case 0: {
      const Simples& s = std::get<Simples>(window);
      return s.values[back ? m - 1 - n : n];
    }
    case 1: {
      const LowDensity& l = std::get<LowDensity>(window);
      return back ? std::next(l.items.rbegin(), n)->second : std::next(l.items.begin(), n)->second;
    }
    default: {
      const HighDensity& h = std::get<HighDensity>(window);
      const uint64_t slots = h.values.size();
      int64_t seen = -1;
      for (uint64_t i = 0; i < slots; ++i) {
        const uint64_t slot = back ? slots - 1 - i : i;
        seen += h.presentFlags[slot];
        // An absent slot leaves seen unchanged, so the first match is a present one: flags 1, 0, 1
        // with n = 1 give seen 0, 0, 1 and slot 2.
        if (seen == n) return h.values[slot];
      }
      return std::nullopt;
    }
  }
}

template <>
ZavuvivivuValue missingValue<traits::FloatTraits>(MThread* /*owner*/) {
  ZavuvivivuValue v;
  v.u = 0x7FF8000000000000ULL;
  return v;
}

template <>
ZavuvivivuValue missingValue<traits::DecimalTraits>(MThread* /*owner*/) {
  return traits::DecimalTraits::write(decimal64::DECIMAL64_NAN);
}

template <>
ZavuvivivuValue missingValue<traits::IntegerTraits>(MThread* /*owner*/) {
  return ZavuvivivuValue::fromInt(0);
}

template <>
ZavuvivivuValue missingValue<traits::BooleanTraits>(MThread* /*owner*/) {
  return ZavuvivivuValue::fromBool(false);
}

template <>
ZavuvivivuValue missingValue<traits::StringTraits>(MThread* /*owner*/) {
  // The shared empty string: nothing for anyone to free.
  ZavuvivivuValue v;
  ZavuvivivuType::stringType->initialise(v, ZavuvivivuObjectBase::nullArgs);
  return v;
}

template <>
ZavuvivivuValue missingValue<traits::LocationTraits>(MThread* owner) {
  return ZavuvivivuValue::fromObject(ZavuvivivuLocation::factory(MThread::getCorrObjConsArgs(owner)));
}

bool forEachPresent(WindowStorage& window, ZavuvivivuType* valueType, ItemVisit visit, void* context) {
  if (valueType->isPrimitive) return false;
  switch (window.index()) {
    case 0:
    {
      SlotRing<ZavuvivivuValue>& values = std::get<Simples>(window).values;
      for (uint64_t i = 0; i < values.size(); ++i) {
        if (visit(context, valueType, values[i])) return true;
      }
    }
      return false;
    case 1:
      for (auto& entry : std::get<LowDensity>(window).items) {
        if (visit(context, valueType, entry.second)) return true;
      }
      return false;
    default: {
      HighDensity& h = std::get<HighDensity>(window);
      for (uint64_t i = 0; i < h.values.size(); ++i) {
        // An absent slot may keep the word of a removed item, whose object this walk no longer
        // keeps alive, so visit must not see it.
        if (h.presentFlags[i] != 0 && visit(context, valueType, h.values[i])) return true;
      }
      return false;
    }
  }
}

}  // namespace com::veloq::zavuvivivu::esq::details
