// AggregateFamily::initialiseBuiltins: the table of the built-in aggregates.
#include <initializer_list>
#include <type_traits>

#include "aggregates/AggregateFamily.h"
#include "aggregates/AggregateTraits.h"
#include "aggregates/BuiltinAggregateType.h"
#include "aggregates/CountInstance.h"
#include "aggregates/CountUniqueInstance.h"
#include "aggregates/IntegerSumInstance.h"
#include "aggregates/MeanInstance.h"
#include "aggregates/MinType.h"
#include "aggregates/NumberCountInstance.h"
#include "aggregates/PercentileInstance.h"
#include "aggregates/PredicatedCountInstance.h"
#include "aggregates/StdDev2Instance.h"
#include "aggregates/StdDevInstance.h"
#include "aggregates/SumInstance.h"
#include "aggregates/TraverseType.h"
#include "aggregates/UnboundedFirstInstance.h"
#include "aggregates/UnboundedLastInstance.h"
#include "aggregates/UnboundedMinInstance.h"
#include "aggregates/WAvgInstance.h"
#include "types/NameStore.h"
#include "types/NamedObject.h"

namespace com::veloq::zavuvivivu::esq {

namespace {

using namespace traits;
using Kind = AggregateType::WindowKind;

// The type classes built with the `unbounded` flag (BuiltinAggregateType)
// take it as their fourth argument; the others have their window fixed.
template <class TypeClass, bool Unbounded>
void member(AggregateFamily* family, std::initializer_list<ZavuvivivuType*> args, Kind kind,
            ZavuvivivuType* result) {
  // Copies the argument list into the vector type that Sig is built from; an empty list gives a
  // signature without arguments.
  vqtl::Vector<ZavuvivivuType*> types;
  for (ZavuvivivuType* t : args) types.add(t);
  const AggregateType::Sig sig(types, kind);
  AggregateType* type;
  // Decided at compile time for each TypeClass, and the branch not taken is discarded, so it need
  // not compile for that class. A class with a three-argument constructor ignores Unbounded: its
  // window behaviour does not depend on the flag passed here.
  if constexpr (std::is_constructible_v<TypeClass, AggregateFamily*, const AggregateType::Sig&, ZavuvivivuType*>) {
    type = new TypeClass(family, sig, result);
  } else {
    type = new TypeClass(family, sig, result, Unbounded);
  }
  // Called only after the constructor has returned, when the object has its final dynamic type.
  type->activate();
}

// Takes an instance class and wraps it in BuiltinAggregateType, whereas member expects the
// finished type class. Unbounded defaults to false, which the `either` members below rely on.
template <class X, bool Unbounded = false>
void builtin(AggregateFamily* family, std::initializer_list<ZavuvivivuType*> args, Kind kind,
             ZavuvivivuType* result) {
  member<BuiltinAggregateType<X>, Unbounded>(family, args, kind, result);
}

// An empty tag that carries a list of traits as a type; passing Numbers() or Values() lets perType
// deduce Ts from its argument.
template <class... Ts>
struct Over {};
using Numbers = Over<IntegerTraits, FloatTraits, DecimalTraits>;
using Values = Over<FloatTraits, DecimalTraits, IntegerTraits, BooleanTraits, StringTraits, LocationTraits>;

// One member per value type T: TC<T>(T) returning T, or (T, integer) for nth.
template <template <class> class TC, bool Unbounded, bool WithIndex = false, class... Ts>
void perType(AggregateFamily* family, Kind kind, Over<Ts...>) {
  // Each fold over the comma operator makes one member per trait, from left to right. Numbers
  // gives three members and Values six; with WithIndex the string trait gives (string, integer)
  // returning string.
  if constexpr (WithIndex) {
    (member<TC<Ts>, Unbounded>(family, {Ts::type(), ZavuvivivuType::integerType}, kind, Ts::type()), ...);
  } else {
    (member<TC<Ts>, Unbounded>(family, {Ts::type()}, kind, Ts::type()), ...);
  }
}

// perType needs a template with a single type parameter, so these aliases fix every other
// parameter and leave only T open.
template <class T>
using UnboundedMinType = BuiltinAggregateType<UnboundedMinInstance<T>>;
template <class T>
using UnboundedMaxType = BuiltinAggregateType<UnboundedMaxInstance<T>>;
// The first TraverseType argument is true only for NthType, the one alias used with WithIndex and
// so with an index argument.
template <class T>
using FirstType = TraverseType<false, details::forwards, T>;
template <class T>
using LastType = TraverseType<false, details::backwards, T>;
template <class T>
using NthType = TraverseType<true, details::forwards, T>;
template <class T>
using UnboundedFirstType = BuiltinAggregateType<UnboundedFirstInstance<T>>;
template <class T>
using UnboundedLastType = BuiltinAggregateType<UnboundedLastInstance<T>>;

}  // namespace

// Builds the name space, then each family, then its members, since every object takes its parent
// in its constructor. The built-in types must be set before this runs, because their pointers are
// read here and stored in the signatures.
void AggregateFamily::initialiseBuiltins() {
  NamedObject* veloq = NameStore::lookupLocked("com.veloq", false);
  auto* parent = dynamic_cast<NamedParent*>(veloq);
  // Also returns when "com.veloq" is not found or is no NamedParent, as dynamic_cast then yields
  // null.
  if (parent == nullptr || parent->getChild("aggregates") != nullptr) return;
  auto* space = new NameSpace("aggregates", parent);
  // Each call makes a new family, so a family that receives members from more than one statement
  // is kept in a local.
  auto family = [space](const char* name) { return new AggregateFamily(name, space); };

  ZavuvivivuType* const I = ZavuvivivuType::integerType;
  ZavuvivivuType* const F = ZavuvivivuType::floatType;
  ZavuvivivuType* const D = ZavuvivivuType::decimalType;
  ZavuvivivuType* const B = ZavuvivivuType::boolType;
  ZavuvivivuType* const S = ZavuvivivuType::stringType;
  const Kind either = AggregateType::either;
  const Kind bounded = AggregateType::bounded;
  const Kind unbounded = AggregateType::unbounded;

  AggregateFamily* count = family("count");
  // The empty list is the count without arguments. The other three members take one argument each,
  // and all four return integer.
  builtin<CountInstance>(count, {}, either, I);
  builtin<NumberCountInstance<FloatTraits>>(count, {F}, either, I);
  builtin<NumberCountInstance<DecimalTraits>>(count, {D}, either, I);
  builtin<PredicatedCountInstance>(count, {B}, either, I);

  AggregateFamily* sum = family("sum");
  // The integer sum stays integer; wavg and avg below have float and decimal members only, so
  // AggregateFamily::get finds none there for an integer argument.
  builtin<IntegerSumInstance>(sum, {I}, either, I);
  builtin<SumInstance<FloatTraits>>(sum, {F}, either, F);
  builtin<SumInstance<DecimalTraits>>(sum, {D}, either, D);

  AggregateFamily* wavg = family("wavg");
  builtin<WAvgInstance<FloatTraits>>(wavg, {F, F}, either, F);
  builtin<WAvgInstance<DecimalTraits>>(wavg, {D, D}, either, D);

  // The two names get separate families with their own type objects, not one family under two
  // names.
  for (const char* name : {"avg", "mean"}) {
    AggregateFamily* mean = family(name);
    builtin<MeanInstance<FloatTraits>>(mean, {F}, either, F);
    builtin<MeanInstance<DecimalTraits>>(mean, {D}, either, D);
  }

  AggregateFamily* min = family("min");
  // The bounded and unbounded members take the same argument types and differ by the window kind
  // in their signatures. The flag passed to perType must agree with that kind: three members of
  // each kind make six for min, and max mirrors this.
  perType<MinType, false>(min, bounded, Numbers());
  perType<UnboundedMinType, true>(min, unbounded, Numbers());
  AggregateFamily* max = family("max");
  perType<MaxType, false>(max, bounded, Numbers());
  perType<UnboundedMaxType, true>(max, unbounded, Numbers());

  AggregateFamily* stddev = family("stddev");
  builtin<StdDevInstance<FloatTraits>>(stddev, {F}, either, F);
  builtin<StdDevInstance<DecimalTraits>>(stddev, {D}, either, D);
  AggregateFamily* stddev2 = family("stddev2");
  builtin<StdDev2Instance<FloatTraits>>(stddev2, {F}, either, F);
  builtin<StdDev2Instance<DecimalTraits>>(stddev2, {D}, either, D);

  AggregateFamily* first = family("first");
  // first and last each end with twelve members, six bounded here and six unbounded further down.
  perType<FirstType, false>(first, bounded, Values());
  AggregateFamily* last = family("last");
  perType<LastType, false>(last, bounded, Values());
  // nth has bounded members only, so an unbounded call finds no match in its family.
  perType<NthType, false, true>(family("nth"), bounded, Values());
  perType<UnboundedFirstType, true>(first, unbounded, Values());
  perType<UnboundedLastType, true>(last, unbounded, Values());

  // CountUniqueType and PercentileType are passed to member directly, as they are type classes
  // already and need no wrapping by builtin.
  member<CountUniqueType<StringTraits>, false>(family("countUnique"), {S}, either, I);
  AggregateFamily* percentile = family("percentile");
  member<PercentileType<FloatTraits>, false>(percentile, {F, F}, either, F);
  // The second argument is float here too: a (decimal, float) call returns decimal, while
  // (decimal, decimal) matches no member.
  member<PercentileType<DecimalTraits>, false>(percentile, {D, F}, either, D);
}

}  // namespace com::veloq::zavuvivivu::esq
