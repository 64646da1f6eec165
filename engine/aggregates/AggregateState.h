// esq::details::AggregateState<S>: the state interface of
// BuiltinAggregateInstance (its columns, row cells, equality, order and
// hash words) made from a list of S's own fields, so that every built-in
// aggregate states its fields once and the rules below hold for all.
//
//   struct MeanState : AggregateState<MeanState> {
//     double A = 0.0;
//     int64_t count = 0;
//     static constexpr auto fields() {
//       return std::make_tuple(field<double, traits::FloatTraits>("A", &MeanState::A),
//                              field<int64_t, traits::IntegerTraits>("count", &MeanState::count));
//     }
//   };
//
// Each field names its column and the traits of its kind: FloatTraits
// (binary64), DecimalTraits (decimal64) or IntegerTraits (a counter). The
// order of the list is the order of the columns, of the row's cells and of
// the walks:
//   columns  one user column per field, named as listed, of its kind
//   cells    the field's 64 bits as they are (the binary64 pattern, the
//            decimal encoding, the integer); read back without checks (a
//            row shorter than the list leaves zero bits)
//   equal    every field equal: binary64 by ==, decimal64 by value (1.0
//            equals 1.00), counters exactly; a NaN is equal to nothing
//   compare  each field in order sets 1 (greater) or -1 (smaller); equal
//            or unordered leaves the result: the last differing field
//            decides
//   fold     h <- AggregateInstance::foldHash(h, word) per field: a counter
//            hashes its value, a binary64 0 for either zero and else its
//            bits, a decimal by its canonical key (decimal64::hash), so
//            that equal states hash alike
//
// Thread safety: plain data; as the instance that holds it.
#ifndef VQENGINE_AGGREGATES_AGGREGATESTATE_H
#define VQENGINE_AGGREGATES_AGGREGATESTATE_H

#include <cstdint>
#include <tuple>

#include "aggregates/AggregateInstance.h"
#include "runtime/Schema.h"
#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu::esq::details {

// One own field of S: its column name, its kind's traits and where it is.
template <class S, class V, class Traits>
struct Field {
  using Kind = Traits;
  const char* name;
  V S::*member;
};

template <class S>
struct AggregateState {
  template <class V, class Traits>
  static constexpr Field<S, V, Traits> field(const char* name, V S::*member) {
    return {name, member};
  }

  static void fillSchema(persistence::Schema& schema) {
    forEach([&](auto f, unsigned) { schema.addUserColumn(f.name, decltype(f)::Kind::kColumn); });
  }
  void write(persistence::TypedValuesImpl<8, 1>& row) const {
    row.checkSize(fieldCount());
    forEach([&](auto f, unsigned i) {
      persistence::CellValue cell;
      cell.u = decltype(f)::Kind::bits(self().*f.member);
      row.setValue(i, decltype(f)::Kind::kColumn, cell);
    });
  }
  void read(const persistence::TypedValuesImpl<8, 1>& row) {
    forEach([&](auto f, unsigned i) { self().*f.member = decltype(f)::Kind::fromBits(i < row.size() ? row[i].u : 0); });
  }
  static bool equal(const S& a, const S& b) {
    bool same = true;
    forEach([&](auto f, unsigned) { same = same && decltype(f)::Kind::equal(a.*f.member, b.*f.member); });
    return same;
  }
  static int compare(const S& a, const S& b) {
    int result = 0;
    forEach([&](auto f, unsigned) {
      if (int c = decltype(f)::Kind::compare(a.*f.member, b.*f.member)) result = c;
    });
    return result;
  }
  uint64_t fold(uint64_t h) const {
    forEach(
        [&](auto f, unsigned) { h = AggregateInstance::foldHash(h, decltype(f)::Kind::hashWord(self().*f.member)); });
    return h;
  }

 private:
  static constexpr unsigned fieldCount() { return std::tuple_size_v<decltype(S::fields())>; }

  const S& self() const { return static_cast<const S&>(*this); }
  S& self() { return static_cast<S&>(*this); }

  // fn(field, index) for each field, in order.
  template <class Fn>
  static void forEach(Fn&& fn) {
    std::apply(
        [&](auto... f) {
          unsigned i = 0;
          (fn(f, i++), ...);
        },
        S::fields());
  }
};

}  // namespace com::veloq::zavuvivivu::esq::details

#endif
