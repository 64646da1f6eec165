/*
 * Computes a percentile over a window of float or decimal values that items also leave. Adding and
 * removing keep three things in step: a dictionary with the count of each distinct value, a
 * sequence of the distinct values in ascending order, and the window size, which counts repeats.
 * The result is read from these and the rank of the latest add. The dictionary and sequence types
 * are static per element type and set up by constructing a PercentileDummyBase; the containers,
 * the schema and the hash depend on them. Persistence stores the four state members as one row,
 * and a recovered window whose parts disagree is refused.
 */
#include "aggregates/PercentileInstance.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "aggregates/Tally.h"
#include "runtime/MethodRuntimeError.h"
#include "runtime/PersistenceException.h"
#include "runtime/RecoveredSlot.h"
#include "types/Persistent.h"
#include "types/ZavuvivivuDictionary.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuSequenceType.h"

namespace com::veloq::zavuvivivu::esq::details {

namespace {

using traits::DecimalTraits;
using traits::DictionaryTraits;
using traits::FloatTraits;
using traits::IntegerTraits;

// Answers the static slot by reference, so the PercentileDummyBase constructor passes the slot
// itself and not a copy of its pointer. Another element type would need its own specialisation
// here and of midpoint.
template <class T>
ZavuvivivuType*& dictionarySlot();
template <>
ZavuvivivuType*& dictionarySlot<FloatTraits>() {
  return DictionaryTraits<FloatTraits, IntegerTraits>::floatIntegerType;
}
template <>
ZavuvivivuType*& dictionarySlot<DecimalTraits>() {
  return DictionaryTraits<DecimalTraits, IntegerTraits>::decimalIntegerType;
}

// The result is null when the slot is, which countWindow and checkRecovered test for before using
// it.
template <class T>
ZavuvivivuDictionary* dictionaryOf(const PercentileInstance<T>* self) {
  return static_cast<ZavuvivivuDictionary*>(self->state.dictObj.o);
}
template <class T>
ZavuvivivuSequence* sequenceOf(const PercentileInstance<T>* self) {
  return static_cast<ZavuvivivuSequence*>(self->state.sortedKeys.o);
}

// "com.veloq.aggregates.percentile.(float, float) 713": the instance's
// type and id, for the refusals of its damaged rows.
template <class T>
std::string describe(const PercentileInstance<T>* self, uint64_t objId) {
  return self->getType()->getFullName() + " " + std::to_string(objId);
}

// The text in what continues a sentence that starts with the type and id, so callers begin it with
// a verb, as in "holds -1 values".
template <class T>
[[noreturn]] void refuseRecovered(const PercentileInstance<T>* self, uint64_t objId, const std::string& what) {
  throw persistence::PersistenceException("The " + describe(self, objId) + " " + what + " (a damaged row)");
}

[[noreturn]] void refuseRank(const char* why) {
  throw MethodRuntimeError(std::string("percentile() percentile rank cannot be ") + why, "IllegalArgumentException");
}

// The midpoint of two neighbouring keys, a < b.
template <class T>
ZavuvivivuValue midpoint(ZavuvivivuValue a, ZavuvivivuValue b);
template <>
ZavuvivivuValue midpoint<FloatTraits>(ZavuvivivuValue a, ZavuvivivuValue b) {
  // -inf + inf: the quiet NaN every undefined float result of the
  // aggregates is, whatever sign the hardware gave it.
  const double m = (a.f + b.f) * 0.5;
  return FloatTraits::write(FloatTraits::isNaN(m) ? FloatTraits::nan() : m);
}
template <>
ZavuvivivuValue midpoint<DecimalTraits>(ZavuvivivuValue a, ZavuvivivuValue b) {
  return DecimalTraits::write(
      DecimalTraits::div(DecimalTraits::add(DecimalTraits::read(a), DecimalTraits::read(b)), DecimalTraits::fromCount(2)));
}

}  // namespace

template <class T>
PercentileDummyBase<T>::PercentileDummyBase() {
  sharedDictionaryType(dictionarySlot<T>(), T::type());
  // The pointer is static, so only the first construction for an element type looks the sequence
  // type up. The numMethods test keeps a type that already has its methods from being initialised
  // again.
  if (sequenceType == nullptr) {
    ZavuvivivuSequenceType* made = ZavuvivivuSequenceType::getSequenceType(T::type(), nullptr);
    if (made->numMethods() == 0) made->initialiseMethods();
    sequenceType = made;
  }
}

template <class T>
ZavuvivivuType* PercentileDummyBase<T>::dictionaryType() {
  return dictionarySlot<T>();
}

template <class T>
ZavuvivivuType* PercentileDummyBase<T>::sequenceType = nullptr;

template <class T>
uint64_t PercentileState<T>::fold(uint64_t h) const {
  h = AggregateInstance::foldHash(h, PercentileDummyBase<T>::dictionaryType()->hashImpl(dictObj));
  h = AggregateInstance::foldHash(h, PercentileDummyBase<T>::sequenceType->hashImpl(sortedKeys));
  h = AggregateInstance::foldHash(h, FloatTraits::hashWord(rank));
  return AggregateInstance::foldHash(h, IntegerTraits::hashWord(windowSize));
}

template <class T>
void PercentileImpl<T>::add(Instance* self, ZavuvivivuValue* args, MThread* thread) {
  const double rank = args[1].f;
  // The rank is stored before it is checked and before a NaN value is dropped. An add that is
  // refused or ignored therefore still replaces the rank, and value answers NaN while a refused
  // rank is held.
  self->state.rank = rank;
  if (std::isnan(rank)) refuseRank("NaN");
  if (rank < 0) refuseRank("a negative value");
  if (rank > 100.0) refuseRank("a value over 100.0");
  const ZavuvivivuValue value = args[0];
  const typename T::Value x = T::read(value);
  if (T::isNaN(x)) return;
  // The sequence changes only when the value is new to the window; a further copy raises just its
  // count and windowSize.
  if (Tally{dictionaryOf(self)}.add(value, thread)) {
    // A linear scan for the first greater key: the sequence holds each
    // distinct value once.
    ZavuvivivuSequence* keys = sequenceOf(self);
    const uint64_t n = keys->size();
    // With keys 1, 3, 5 and x = 4 the scan stops at index 2, so the insert keeps the ascending
    // order that value relies on. An x above every key ends at n and is appended.
    uint64_t at = 0;
    while (at < n && T::compare(T::read((*keys)[at]), x) <= 0) ++at;
    keys->insert(thread, value, static_cast<long>(at));
  }
  ++self->state.windowSize;
}

template <class T>
void PercentileImpl<T>::remove(Instance* self, ZavuvivivuValue* args, MThread* thread) {
  const ZavuvivivuValue value = args[0];
  const typename T::Value x = T::read(value);
  if (T::isNaN(x)) return;
  const Tally tally{dictionaryOf(self)};
  // Removing a value that is not counted changes nothing, so windowSize stays equal to the sum of
  // the counts.
  if (tally.count(value) == 0) return;
  // The key leaves the sequence with its last copy: if 7 is counted twice, the first remove keeps
  // the key and the second deletes it. windowSize falls both times.
  if (tally.remove(value, thread)) {
    ZavuvivivuSequence* keys = sequenceOf(self);
    const uint64_t n = keys->size();
    uint64_t at = 0;
    while (at < n && !T::equal(T::read((*keys)[at]), x)) ++at;
    if (at < n) keys->remove(thread, static_cast<long>(at));
  }
  --self->state.windowSize;
}

// Finds the position of the rank in the sorted window, repeats included, and answers the key
// there, or the plain midpoint of the two neighbours when the position falls between them. An
// empty window or a rank outside 0 to 100 gives NaN.
template <class T>
ZavuvivivuValue PercentileImpl<T>::value(Instance* self) {
  const int64_t n = self->state.windowSize;
  const double r = self->state.rank;
  ZavuvivivuSequence* keys = sequenceOf(self);
  const ZavuvivivuValue none = T::write(T::nan());
  if (n <= 0 || keys == nullptr || keys->size() == 0 || std::isnan(r) || r < 0 || r > 100.0) return none;
  if (r == 0) return (*keys)[0];
  if (r == 100) return (*keys)[keys->size() - 1];
  // Positions run from 0 to n - 1. For 10, 20, 30, 40 and rank 25, p is 0.75, so lo is 0, hi is 1
  // and the result is 15, not weighted by the fraction.
  const double p = (r * static_cast<double>(n - 1)) / 100.0;
  const auto lo = static_cast<int64_t>(std::floor(p));
  const auto hi = static_cast<int64_t>(std::ceil(p));
  // One copy of every key: the positions are the keys' indices.
  if (static_cast<uint64_t>(n) == keys->size()) {
    return lo == hi ? (*keys)[static_cast<uint64_t>(lo)]
                    : midpoint<T>((*keys)[static_cast<uint64_t>(lo)], (*keys)[static_cast<uint64_t>(hi)]);
  }
  const Tally tally{dictionaryOf(self)};
  int64_t c = 0;
  // The value keys->size() means that the key holding position lo is not found yet. In the loop, c
  // is the number of items before key i and last the position of its final copy. For 10, 10, 20,
  // 30 and rank 50, p is 1.5: key 10 ends at position 1 and becomes low, key 20 ends at 2 and
  // reaches hi, giving 15.
  uint64_t low = keys->size();
  for (uint64_t i = 0; i < keys->size(); ++i) {
    const int64_t last = c + tally.count((*keys)[i]) - 1;
    if (low == keys->size() && last >= lo) low = i;
    if (last >= hi) return low == i ? (*keys)[i] : midpoint<T>((*keys)[low], (*keys)[i]);
    c = last + 1;
  }
  return none;
}

template <class T>
void PercentileImpl<T>::makeContainers(Instance* self, const CorrObjBaseConstructorArgs& args) {
  PercentileDummyBase<T>::dictionaryType()->initialise(self->state.dictObj, args);
  PercentileDummyBase<T>::sequenceType->initialise(self->state.sortedKeys, args);
}

// Derives windowSize again from the dictionary's counts; with no dictionary the window is empty.
template <class T>
void PercentileImpl<T>::countWindow(Instance* self) {
  self->state.windowSize = dictionaryOf(self) == nullptr ? 0 : Tally{dictionaryOf(self)}.total();
}

// The order of these columns is the cell order 0 to 3 in writeDataRow and readDataRow, so the
// three must change together.
template <class T>
void PercentileImpl<T>::fillDataSchema(persistence::Schema& schema) {
  schema.addUserColumn("+dictObj", persistence::Schema::getType(PercentileDummyBase<T>::dictionaryType()));
  schema.addUserColumn("+sortedKeys", persistence::Schema::getType(PercentileDummyBase<T>::sequenceType));
  schema.addUserColumn("+rank", persistence::FLOAT);
  schema.addUserColumn("+windowSize", persistence::INTEGER);
}

template <class T>
void PercentileImpl<T>::writeDataRow(const Instance* self, uint64_t objId) {
  const AggregateDataTable& table = self->dataTable();
  if (table == nullptr) return;
  persistence::TypedValuesImpl<8, 1> row(table->getSchema().userTypes());
  row.checkSize(4);
  persistence::writeFieldCell(row, 0, PercentileDummyBase<T>::dictionaryType(), self->state.dictObj);
  persistence::writeFieldCell(row, 1, PercentileDummyBase<T>::sequenceType, self->state.sortedKeys);
  persistence::writeFieldCell(row, 2, ZavuvivivuType::floatType, ZavuvivivuValue::fromFloat(self->state.rank));
  persistence::writeFieldCell(row, 3, ZavuvivivuType::integerType, ZavuvivivuValue::fromInt(self->state.windowSize));
  writeAggregateDataRow(table, objId, std::move(row));
}

template <class T>
void PercentileImpl<T>::readDataRow(Instance* self, uint64_t objId, persistence::RecoveredObjects* recovered) {
  const AggregateDataTable& table = self->dataTable();
  const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(self->getOwner());
  persistence::TypedValuesImpl<8, 1> cells;
  auto& s = self->state;
  // Without a row for this id, the instance gets new containers and an empty window instead.
  if (static_cast<PercentileType<T>*>(self->getType())->recoveringRows.take(table, objId, cells)) {
    auto member = [&](unsigned i, ZavuvivivuType* type, const char* name) {
      return persistence::readFieldCell(cells, i, args, recovered, persistence::RecoveredSlot(type, [&] {
                                          return std::string("The ") + name + " of the " + describe(self, objId);
                                        }));
    };
    s.dictObj = member(0, PercentileDummyBase<T>::dictionaryType(), "dictionary of counts");
    s.sortedKeys = member(1, PercentileDummyBase<T>::sequenceType, "sequence of sorted keys");
    s.rank = persistence::readFieldCell(cells, 2, ZavuvivivuType::floatType, args, recovered).f;
    s.windowSize = persistence::readFieldCell(cells, 3, ZavuvivivuType::integerType, args, recovered).i;
    if (s.windowSize < 0) refuseRecovered(self, objId, "holds " + std::to_string(s.windowSize) + " values");
    return;
  }
  makeContainers(self, args);
  s.windowSize = 0;
}

// Checks that the dictionary, the sequence and windowSize describe the same window. It reads the
// containers' contents, so both must be filled by the time it runs; if either is null, nothing is
// checked.
template <class T>
void PercentileImpl<T>::checkRecovered(Instance* self, uint64_t objId) {
  ZavuvivivuDictionary* counts = dictionaryOf(self);
  ZavuvivivuSequence* keys = sequenceOf(self);
  if (counts == nullptr || keys == nullptr) return;
  // Read from the slots: the dictionary may not be indexed yet.
  std::vector<typename T::Value> counted;
  int64_t total = 0;
  for (uint64_t i = 0; i < counts->capacity(); ++i) {
    const auto* entry = counts->slot(i);
    if (entry->hash == 0) continue;
    const typename T::Value key = T::read(entry->key);
    // Comparing with what is left of the window, not with a sum, avoids overflow on a huge count.
    // In a window of 5, counts of 3 and 3 fail at the second, since 3 exceeds 5 - 3. NaN is
    // refused because add never counts one.
    if (T::isNaN(key) || entry->value.i < 1 || entry->value.i > self->state.windowSize - total) {
      refuseRecovered(self, objId, "counts " + std::to_string(entry->value.i) + " copies of a value in a window of " +
                                std::to_string(self->state.windowSize));
    }
    total += entry->value.i;
    counted.push_back(key);
  }
  // The loop catches only an excess; this catches a shortfall, such as counts of 3 and 1 in a
  // window of 5.
  if (total != self->state.windowSize) {
    refuseRecovered(self, objId, "counts " + std::to_string(total) + " values in a window of " +
                              std::to_string(self->state.windowSize));
  }
  // Dictionary slots are in no value order, so the keys are sorted before they are compared with
  // the sequence.
  std::sort(counted.begin(), counted.end(),
            [](const auto& a, const auto& b) { return T::compare(a, b) < 0; });
  // Sizes are compared first, so the loop never indexes past the end of a shorter sequence.
  bool same = counted.size() == keys->size();
  for (uint64_t i = 0; same && i < counted.size(); ++i) same = T::equal(T::read((*keys)[i]), counted[i]);
  if (!same) refuseRecovered(self, objId, "has sorted keys that are not its counted values in ascending order");
}

// The member templates are defined in this source file, so other sources link against these
// instantiations.
template struct PercentileDummyBase<FloatTraits>;
template struct PercentileDummyBase<DecimalTraits>;
template struct PercentileState<FloatTraits>;
template struct PercentileState<DecimalTraits>;
template struct PercentileImpl<FloatTraits>;
template struct PercentileImpl<DecimalTraits>;

}  // namespace com::veloq::zavuvivivu::esq::details
