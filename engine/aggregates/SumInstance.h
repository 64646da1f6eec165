// esq::SumInstance<Traits>: sum(float) and sum(decimal). NaN arguments are
// ignored; infinities are counted apart (pinf, ninf) from the running sum
// of the finite ones, so that removing an infinity gives the finite sum
// back. "value" is NaN when both counters are non-zero (the float quiet NaN
// 0x7FF8000000000000, decimal64::DECIMAL64_NAN), else the counted infinity,
// else the sum. Sums are rounded to nearest, ties to even (the decimal
// library's status flags are dropped), with no compensation: 0.1 + 0.2 -
// 0.1 gives 0.20000000000000004 as a float and exactly 0.2 as a decimal.
// An infinity the finite sum overflows to stays in the sum and is reported
// only when no infinity is counted.
//
// A fresh sum is all zero bits: +0.0, or the decimal zero of the smallest
// exponent (adding 1.5 to it gives 1.5 with a 16-digit coefficient).
//
// Columns "state" (Float or Decimal: the encoding, so a decimal keeps it
// exactly), "pinf", "ninf" (Integer). Equal instances have equal counters
// and sums equal by value (+0.0 equals -0.0, a decimal equals its other
// encodings, NaN equals nothing); ordering by ninf, then pinf, then the sum
// (unordered sums decide nothing). The hash folds the sum's word, then
// pinf and ninf: a word that equal sums share (zero of either sign hashes
// as 0; a decimal by its canonical encoding).
//
// Thread safety: as BuiltinAggregateType.h.
#ifndef VQENGINE_AGGREGATES_SUMINSTANCE_H
#define VQENGINE_AGGREGATES_SUMINSTANCE_H

#include <cstdint>

#include "aggregates/AggregateTraits.h"
#include "aggregates/BuiltinAggregateType.h"

namespace com::veloq::zavuvivivu::esq {

namespace details {

template <class Traits>
struct SumState {
  using Value = typename Traits::Value;

  Value state = Traits::fromBits(0);
  int64_t pinf = 0;
  int64_t ninf = 0;

  static void fillSchema(persistence::Schema& schema) {
    schema.addUserColumn("state", Traits::kColumn);
    schema.addUserColumn("pinf", persistence::INTEGER);
    schema.addUserColumn("ninf", persistence::INTEGER);
  }
  void write(persistence::TypedValuesImpl<8, 1>& row) const {
    row.checkSize(3);
    persistence::CellValue sum;
    sum.u = Traits::bits(state);
    row.setValue(0, Traits::kColumn, sum);
    row.setValue(1, persistence::INTEGER, persistence::cellOf(pinf));
    row.setValue(2, persistence::INTEGER, persistence::cellOf(ninf));
  }
  void read(const persistence::TypedValuesImpl<8, 1>& row) {
    state = Traits::fromBits(row.size() > 0 ? row[0].u : 0);
    pinf = row.size() > 1 ? row[1].i : 0;
    ninf = row.size() > 2 ? row[2].i : 0;
  }
  static bool equal(const SumState& a, const SumState& b) {
    return a.pinf == b.pinf && a.ninf == b.ninf && Traits::equal(a.state, b.state);
  }
  static int compare(const SumState& a, const SumState& b) {
    if (a.ninf != b.ninf) return a.ninf < b.ninf ? -1 : 1;
    if (a.pinf != b.pinf) return a.pinf < b.pinf ? -1 : 1;
    return Traits::compare(a.state, b.state);
  }
  uint64_t fold(uint64_t h) const {
    h = AggregateInstance::foldHash(h, Traits::hashWord(state));
    h = AggregateInstance::foldHash(h, ZavuvivivuPrimitiveType::mixHash(static_cast<uint64_t>(pinf)));
    return AggregateInstance::foldHash(h, ZavuvivivuPrimitiveType::mixHash(static_cast<uint64_t>(ninf)));
  }
};

}  // namespace details

template <class Traits>
class SumInstance : public BuiltinAggregateInstance<SumInstance<Traits>, details::SumState<Traits>> {
  using Base = BuiltinAggregateInstance<SumInstance<Traits>, details::SumState<Traits>>;
  using Value = typename Traits::Value;

 public:
  using Base::Base;

  static ZavuvivivuValue add(SumInstance* self, MThread* thread, ZavuvivivuValue* args) {
    self->step(thread, Traits::read(args[0]), 1);
    return ZavuvivivuValue();
  }
  static ZavuvivivuValue remove(SumInstance* self, MThread* thread, ZavuvivivuValue* args) {
    self->step(thread, Traits::read(args[0]), -1);
    return ZavuvivivuValue();
  }
  static ZavuvivivuValue value(SumInstance* self, MThread* /*thread*/, ZavuvivivuValue* /*args*/) {
    const details::SumState<Traits>& s = self->state;
    if (s.pinf != 0 && s.ninf != 0) return Traits::write(Traits::nan());
    if (s.pinf != 0) return Traits::write(Traits::posInf());
    if (s.ninf != 0) return Traits::write(Traits::negInf());
    return Traits::write(s.state);
  }

 private:
  // sign: 1 to add x, -1 to take it out.
  void step(MThread* thread, Value x, int sign) {
    details::SumState<Traits>& s = this->state;
    if (Traits::isNaN(x)) return;
    if (Traits::isPosInf(x)) {
      s.pinf += sign;
    } else if (Traits::isNegInf(x)) {
      s.ninf += sign;
    } else {
      s.state = sign > 0 ? Traits::add(s.state, x) : Traits::sub(s.state, x);
    }
    this->changed(thread);
  }
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
