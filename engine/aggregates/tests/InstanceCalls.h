// What the built-in aggregates' tests share: the families of
// com.veloq.aggregates, signatures, and one instance of a built-in type
// with its routines called as ROZ calls them.
//
//   Instance avg("avg", {*F});
//   avg.add({fl(1.0)});
//   EXPECT_EQ(avg.result().f, 1.0);
//
// Thread safety: the test's thread.
#ifndef VQENGINE_AGGREGATES_TESTS_INSTANCECALLS_H
#define VQENGINE_AGGREGATES_TESTS_INSTANCECALLS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <vector>

#include "aggregates/AggregateFamily.h"
#include "aggregates/AggregateType.h"
#include "execution/MThread.h"
#include "execution/MThreadRecoverer.h"
#include "platform/Decimal64.h"
#include "testsupport/BuiltinTypes.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuRoutine.h"

namespace com::veloq::zavuvivivu::esq::aggregatetests {

inline NamedParent* aggregatesSpace() {
  testsupport::initialiseTypesOnce();
  return dynamic_cast<NamedParent*>(NameStore::lookup("com.veloq.aggregates", false));
}

inline AggregateFamily* family(const char* name) {
  NamedParent* space = aggregatesSpace();
  return space == nullptr ? nullptr : dynamic_cast<AggregateFamily*>(space->getChild(name));
}

inline AggregateType::Sig sig(std::initializer_list<ZavuvivivuType*> types, AggregateType::WindowKind kind) {
  vqtl::Vector<ZavuvivivuType*> args;
  for (ZavuvivivuType* t : types) args.add(t);
  return AggregateType::Sig(args, kind);
}

inline ZavuvivivuType* const* I = &ZavuvivivuType::integerType;
inline ZavuvivivuType* const* F = &ZavuvivivuType::floatType;
inline ZavuvivivuType* const* D = &ZavuvivivuType::decimalType;
inline ZavuvivivuType* const* B = &ZavuvivivuType::boolType;

// One instance of a built-in type and its routines, called as ROZ calls
// them: the instance in the first slot, the arguments after it.
class Instance {
 public:
  Instance(const char* familyName, std::initializer_list<ZavuvivivuType*> args, MThread* owner = nullptr,
           AggregateType::WindowKind kind = AggregateType::either)
      : owner_(owner) {
    AggregateFamily* f = family(familyName);
    type = f == nullptr ? nullptr : f->get(sig(args, kind));
    if (type == nullptr) return;
    ZavuvivivuValue v;
    type->initialise(v, owner == nullptr ? ZavuvivivuObjectBase::nullArgs : MThread::getCorrObjConsArgs(owner));
    value = v;
  }
  ~Instance() {
    if (value.o != nullptr && owner_ == nullptr) value.o->deepDelete();
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  ZavuvivivuValue call(ZavuvivivuRoutine* routine, std::initializer_list<ZavuvivivuValue> args) {
    std::vector<ZavuvivivuValue> slots{value};
    slots.insert(slots.end(), args);
    return static_cast<ZavuvivivuMethod*>(routine)->methodImplementation(owner_, slots.data()).second;
  }
  void add(std::initializer_list<ZavuvivivuValue> args = {}) { call(type->getAddRoutine(), args); }
  void remove(std::initializer_list<ZavuvivivuValue> args = {}) { call(type->getRemoveRoutine(), args); }
  ZavuvivivuValue result() { return call(type->getValueRoutine(), {}); }
  uint64_t hash() { return type->hashImpl(value); }
  static const CorrObjBaseConstructorArgs& args() { return ZavuvivivuObjectBase::nullArgs; }

  AggregateType* type = nullptr;
  ZavuvivivuValue value;

 private:
  MThread* owner_;
};

// The restart of owner's aggregates of the given types: a fresh instance
// of owner's id, the types' objects recovered and their rows applied; the
// recovered objects belong to `instance`, found by id through `recoverer`.
struct Recovery {
  Recovery(const MThread& owner, std::initializer_list<AggregateType*> types) {
    instance.setObjId(owner.getObjId());
    recoverer.addInstance(owner.getObjId(), &instance);
    for (AggregateType* type : types) type->recoverObjectsImpl(recoverer);
    recoverer.phase2Objects();
  }
  persistence::PersistentObject* find(uint64_t id) { return recoverer.find(id); }

  MThread instance{nullptr, nullptr, true};
  MThreadRecoverer recoverer;
};

inline ZavuvivivuValue fl(double x) { return ZavuvivivuValue::fromFloat(x); }
inline ZavuvivivuValue dec(const char* text) {
  ZavuvivivuValue v;
  v.u = decimal64::parse(text).bits();
  return v;
}
inline uint64_t bitsOf(double x) {
  uint64_t w;
  std::memcpy(&w, &x, sizeof w);
  return w;
}
inline const double kInf = std::numeric_limits<double>::infinity();

// The same number: an integer exactly; a float bit for bit; a decimal NaN
// or infinity by its encoding, any other decimal by value (1.5 equals 1.50).
inline ::testing::AssertionResult sameNumber(ZavuvivivuType* kind, ZavuvivivuValue expected, ZavuvivivuValue actual) {
  if (kind == ZavuvivivuType::integerType) {
    if (expected.i == actual.i) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "integer " << actual.i << ", expected " << expected.i;
  }
  if (kind == ZavuvivivuType::floatType) {
    if (expected.u == actual.u) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "float " << actual.f << " (bits " << std::hex << actual.u << "), expected "
                                         << expected.f << " (bits " << expected.u << ")";
  }
  const decimal64 e = decimal64::fromBits(expected.u);
  const decimal64 a = decimal64::fromBits(actual.u);
  const bool same = e.isNaN() || e.isInf() ? e.bits() == a.bits() : e == a;
  if (same) return ::testing::AssertionSuccess();
  char et[decimal64::kMaxTextSize];
  char at[decimal64::kMaxTextSize];
  e.toString(et);
  a.toString(at);
  return ::testing::AssertionFailure() << "decimal " << at << ", expected " << et;
}

// One call of a step table, and the value after it.
struct Step {
  enum Op { add, remove } op;
  std::vector<ZavuvivivuValue> args;
  ZavuvivivuValue expected;
};

// A sequence of steps on one fresh instance of family(args).
struct StepCase {
  const char* name;
  const char* family;
  std::vector<ZavuvivivuType*> argTypes;
  std::vector<Step> steps;
  AggregateType::WindowKind kind = AggregateType::either;
};

// Runs each case on the member of its window kind: after each step the
// value is the expected one.
inline void runStepCases(const std::vector<StepCase>& cases) {
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    AggregateFamily* f = family(c.family);
    ASSERT_NE(f, nullptr);
    vqtl::Vector<ZavuvivivuType*> types;
    for (ZavuvivivuType* t : c.argTypes) types.add(t);
    AggregateType* type = f->get(AggregateType::Sig(types, c.kind));
    ASSERT_NE(type, nullptr);
    ZavuvivivuValue v;
    type->initialise(v, ZavuvivivuObjectBase::nullArgs);
    auto call = [&](ZavuvivivuRoutine* routine, const std::vector<ZavuvivivuValue>& args) {
      std::vector<ZavuvivivuValue> slots{v};
      slots.insert(slots.end(), args.begin(), args.end());
      return static_cast<ZavuvivivuMethod*>(routine)->methodImplementation(nullptr, slots.data()).second;
    };
    ZavuvivivuType* kind = type->getReturnType();
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      call(s.op == Step::add ? type->getAddRoutine() : type->getRemoveRoutine(), s.args);
      EXPECT_TRUE(sameNumber(kind, s.expected, call(type->getValueRoutine(), {}))) << "after step " << i + 1;
    }
    v.o->deepDelete();
  }
}

inline const double kNaN = std::numeric_limits<double>::quiet_NaN();
// The undefined results: the float quiet NaN 0x7FF8000000000000 and the
// decimal NaN.
inline ZavuvivivuValue floatNaN() {
  ZavuvivivuValue v;
  v.u = 0x7FF8000000000000ULL;
  return v;
}
inline ZavuvivivuValue decimalNaN() {
  ZavuvivivuValue v;
  v.u = decimal64::DECIMAL64_NAN.bits();
  return v;
}
// The decimal infinity, negative or positive.
inline ZavuvivivuValue decimalInf(bool negative) {
  ZavuvivivuValue v;
  v.u = (negative ? decimal64::DECIMAL64_INFINITY.negate() : decimal64::DECIMAL64_INFINITY).bits();
  return v;
}
inline Step addStep(std::vector<ZavuvivivuValue> args, ZavuvivivuValue expected) { return {Step::add, args, expected}; }
inline Step removeStep(std::vector<ZavuvivivuValue> args, ZavuvivivuValue expected) {
  return {Step::remove, args, expected};
}

}  // namespace com::veloq::zavuvivivu::esq::aggregatetests

#endif
