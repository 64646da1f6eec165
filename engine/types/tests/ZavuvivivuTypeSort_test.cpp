/*
 * Checks the in-place sort that a type offers for sequences of its values. Each test loads raw
 * values into a TestRing, passes the ring and a count to sort, and reads the values back. The
 * cases cover numeric order, equal elements, a count smaller than the ring, and comparisons that
 * fail. For failures one rule is tested throughout: whatever is thrown, the ring keeps the
 * elements it had, though perhaps in another order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "runtime/MethodRuntimeError.h"
#include "testsupport/FakeNamedObjects.h"
#include "types/NameStore.h"
#include "types/NamedObject.h"
#include "platform/Decimal64.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuType.h"
#include "vqtl/CircularBufferPile.h"

namespace com::veloq::zavuvivivu {
namespace {

using Ring = vqtl::CircularBufferPile<ZavuvivivuValue, ZavuvivivuSequence>;
using testsupport::FakeType;

// A ring outside any pile and owner, filled from the back; with a rotation
// its elements start that many slots into the storage, so that larger
// rings wrap round the end of their storage.
class TestRing {
 public:
  explicit TestRing(const std::vector<ZavuvivivuValue>& values, unsigned rotation = 0) {
    vqtl::DummyPersistentCallback callback;
    ZavuvivivuValue zero;
    zero.u = 0;
    for (unsigned i = 0; i < rotation; ++i) ring.insert(zero, ring.size(), callback, context());
    for (const ZavuvivivuValue& v : values) ring.insert(v, ring.size(), callback, context());
    // Taking the padding from the front one by one keeps the order of the values behind it.
    for (unsigned i = 0; i < rotation; ++i) ring.remove(0, callback, context());
  }
  // The ring has no owner to free its storage, so it is released here by hand.
  ~TestRing() { ring.release(context()); }

  std::vector<ZavuvivivuValue> values() {
    std::vector<ZavuvivivuValue> out;
    for (uint64_t i = 0; i < ring.size(); ++i) out.push_back(ring[i]);
    return out;
  }
  // Both pointers are null because there is neither a pile nor an owner to tell about changes.
  static Ring::Context context() { return Ring::Context{nullptr, nullptr}; }

  Ring ring;
};

ZavuvivivuValue integer(int64_t i) {
  ZavuvivivuValue v;
  v.i = i;
  return v;
}
ZavuvivivuValue real(double f) {
  ZavuvivivuValue v;
  v.f = f;
  return v;
}
ZavuvivivuValue boolean(bool b) {
  ZavuvivivuValue v;
  v.u = b ? 1 : 0;
  return v;
}

std::vector<int64_t> integers(const std::vector<ZavuvivivuValue>& values) {
  std::vector<int64_t> out;
  for (const ZavuvivivuValue& v : values) out.push_back(v.i);
  return out;
}

std::vector<ZavuvivivuValue> integerValues(const std::vector<int64_t>& items) {
  std::vector<ZavuvivivuValue> out;
  for (int64_t i : items) out.push_back(integer(i));
  return out;
}

struct IntegerCase {
  std::vector<int64_t> input;
  std::vector<int64_t> sorted;
};

TEST(ZavuvivivuTypeSort, IntegerTable) {
  // The first two rows need no comparison at all. The row with INT64_MIN and INT64_MAX would go
  // wrong if the order were found by subtracting, since that difference overflows. The last row
  // has repeated values.
  const IntegerCase cases[] = {
      {{}, {}},
      {{7}, {7}},
      {{3, 1, 2}, {1, 2, 3}},
      {{2, 1}, {1, 2}},
      {{INT64_MIN, INT64_MAX, 0}, {INT64_MIN, 0, INT64_MAX}},
      {{5, 5, -1, 5}, {-1, 5, 5, 5}},
  };
  for (const IntegerCase& c : cases) {
    TestRing ring(integerValues(c.input));
    ZavuvivivuType::integerType->sort(ring.ring, c.input.size());
    EXPECT_EQ(integers(ring.values()), c.sorted);
  }
}

// Random lengths over several heap levels, with the elements both in one
// piece of storage and wrapping round its end; sorting again keeps them.
TEST(ZavuvivivuTypeSort, IntegersMatchStdSortAlsoWhenTheRingWraps) {
  // The fixed seed gives the same items in each run, so a failure can be repeated.
  std::mt19937_64 random(7);
  for (unsigned n : {2u, 3u, 9u, 31u, 100u, 1000u}) {
    for (unsigned rotation : {0u, 5u}) {
      std::vector<int64_t> items(n);
      // The cast comes before the subtraction, because the unsigned result would wrap below zero.
      // Values run from -25 to 24, so 100 or 1000 items are bound to contain duplicates.
      for (int64_t& i : items) i = static_cast<int64_t>(random() % 50) - 25;
      TestRing ring(integerValues(items), rotation);
      ZavuvivivuType::integerType->sort(ring.ring, n);
      std::sort(items.begin(), items.end());
      EXPECT_EQ(integers(ring.values()), items) << n << " rotated " << rotation;
      ZavuvivivuType::integerType->sort(ring.ring, n);
      EXPECT_EQ(integers(ring.values()), items);
    }
  }
}

// Only the first count elements are sorted.
TEST(ZavuvivivuTypeSort, SortsOnlyThePrefixItIsGiven) {
  TestRing ring(integerValues({4, 3, 2, 1}));
  ZavuvivivuType::integerType->sort(ring.ring, 3);
  // The 1 is the smallest element but lies past the count of 3, so it must stay last.
  EXPECT_EQ(integers(ring.values()), (std::vector<int64_t>{2, 3, 4, 1}));
}

TEST(ZavuvivivuTypeSort, FloatsOrderNumericallyWithSignedZerosEqual) {
  TestRing ring({real(2.5), real(-0.0), real(-1e300), real(0.0), real(INFINITY), real(-INFINITY)});
  ZavuvivivuType::floatType->sort(ring.ring, 6);
  std::vector<ZavuvivivuValue> out = ring.values();
  std::vector<double> doubles;
  for (const ZavuvivivuValue& v : out) doubles.push_back(v.f);
  // Doubles are compared with ==, which takes -0.0 for 0.0, so the expected list can hold 0.0
  // twice and says nothing about which zero comes first.
  EXPECT_EQ(doubles, (std::vector<double>{-INFINITY, -1e300, 0.0, 0.0, 2.5, INFINITY}));
}

// A NaN anywhere in two or more elements fails the sort, and the sequence
// still holds every element; a lone NaN is never compared.
TEST(ZavuvivivuTypeSort, NaNIsRefusedAndNothingIsLost) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::vector<double>> cases = {
      {1.0, nan}, {nan, 1.0}, {3.0, 2.0, 1.0, nan, 0.5}, {nan, nan}, {9, 8, 7, 6, 5, 4, 3, 2, 1, nan, 0, -1}};
  for (const std::vector<double>& input : cases) {
    std::vector<ZavuvivivuValue> values;
    for (double d : input) values.push_back(real(d));
    TestRing ring(values);
    try {
      ZavuvivivuType::floatType->sort(ring.ring, input.size());
      // The failure is recorded without leaving the test, so that the contents are still checked
      // and the other cases still run.
      ADD_FAILURE() << "sorting a NaN did not fail";
    } catch (const MethodRuntimeError& e) {
      EXPECT_STREQ(e.what(), "Illegal use of NaN as all or part of an ordered key");
      EXPECT_STREQ(e.getType(), "ArithmeticException");
    }
    // The elements are compared as bits, since a NaN is not equal to itself and would never be
    // found again as a double.
    std::vector<uint64_t> before, after;
    for (const ZavuvivivuValue& v : values) before.push_back(v.u);
    for (const ZavuvivivuValue& v : ring.values()) after.push_back(v.u);
    EXPECT_TRUE(std::is_permutation(before.begin(), before.end(), after.begin(), after.end()));
  }

  // With one element there is nothing to compare, so the NaN goes unnoticed and no exception is
  // thrown.
  TestRing single({real(nan)});
  ZavuvivivuType::floatType->sort(single.ring, 1);
  EXPECT_TRUE(std::isnan(single.values()[0].f));
}

ZavuvivivuValue decimal(const char* text) {
  ZavuvivivuValue v;
  v.u = decimal64::parse(text).bits();
  return v;
}

// Decimals order by value; equal values in other encodings stay equal.
TEST(ZavuvivivuTypeSort, DecimalsOrderByValueAndRefuseNaN) {
  TestRing ring({decimal("2.5"), decimal("-1"), decimal("1.00"), decimal("1.0"), decimal("0.1")});
  ZavuvivivuType::decimalType->sort(ring.ring, 5);
  std::vector<std::string> texts;
  for (const ZavuvivivuValue& v : ring.values()) {
    char text[64];
    decimal64::fromBits(v.u).toString(text);
    texts.push_back(text);
  }
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[0], "-1");
  EXPECT_EQ(texts[1], "0.1");
  // The two encodings of 1 may come out in either order and may print differently, so these places
  // are compared by value and not by text.
  EXPECT_EQ(decimal64::fromBits(ring.values()[2].u), decimal64::parse("1"));
  EXPECT_EQ(decimal64::fromBits(ring.values()[3].u), decimal64::parse("1"));
  EXPECT_EQ(texts[4], "2.5");

  ZavuvivivuValue nan;
  nan.u = decimal64::DECIMAL64_NAN.bits();
  TestRing withNaN({decimal("1"), nan});
  try {
    ZavuvivivuType::decimalType->sort(withNaN.ring, 2);
    ADD_FAILURE() << "a decimal NaN was sorted";
  } catch (const MethodRuntimeError& e) {
    EXPECT_STREQ(e.what(), "Illegal use of NaN as all or part of an ordered key");
    EXPECT_STREQ(e.getType(), "ArithmeticException");
  }
  std::vector<ZavuvivivuValue> after = withNaN.values();
  // Together these two lines ask for exactly one NaN, in whichever place it ended up.
  EXPECT_TRUE(decimal64::fromBits(after[0].u).isNaN() || decimal64::fromBits(after[1].u).isNaN());
  EXPECT_FALSE(decimal64::fromBits(after[0].u).isNaN() && decimal64::fromBits(after[1].u).isNaN());
}

// Booleans take the type's own ordering.
TEST(ZavuvivivuTypeSort, BooleansSortFalseFirst) {
  TestRing ring({boolean(true), boolean(false), boolean(true)});
  ZavuvivivuType::boolType->sort(ring.ring, 3);
  std::vector<uint64_t> bits;
  for (const ZavuvivivuValue& v : ring.values()) bits.push_back(v.u);
  EXPECT_EQ(bits, (std::vector<uint64_t>{0, 1, 1}));
}

// Two equal elements change places (the fixed steps of the heap sort).
TEST(ZavuvivivuTypeSort, EqualElementsEndWhereTheFixedStepsPutThem) {
  TestRing ring({real(0.0), real(-0.0)});
  ZavuvivivuType::floatType->sort(ring.ring, 2);
  // Only the sign bit tells the two zeros apart. The negative one was second and is now first; a
  // sort that left equal elements where they were would fail here.
  EXPECT_TRUE(std::signbit(ring.values()[0].f));
  EXPECT_FALSE(std::signbit(ring.values()[1].f));
}

// A type whose ordering fails on its n-th comparison.
class FailingOrderType : public FakeType {
 public:
  FailingOrderType(const char* name, unsigned failAt) : FakeType(name, NameStore::root), failAt_(failAt) {}
  int compareImpl(ZavuvivivuValue a, ZavuvivivuValue b) override {
    // The count rises before it is compared, so a failAt of 1 throws on the very first comparison.
    // It is never reset, which is why each round of the test makes a new type.
    if (++calls_ == failAt_) throw ZavuvivivuException("comparison failed", "IllegalArgumentException");
    return FakeType::compareImpl(a, b);
  }

 private:
  unsigned failAt_;
  unsigned calls_ = 0;
};

// Wherever the ordering fails, the element held aside goes back into the
// sequence.
TEST(ZavuvivivuTypeSort, AFailingOrderingLeavesEveryElementInPlace) {
  std::mt19937_64 random(3);
  std::vector<int64_t> items(200);
  for (int64_t& i : items) i = static_cast<int64_t>(random() % 1000);
  // The numbers hit early and late stages of the sort. The last one needs a sort that makes at
  // least 1200 comparisons, so with far fewer than 200 items nothing would be thrown and the
  // expectation would fail.
  for (unsigned failAt : {1u, 2u, 150u, 400u, 1200u}) {
    NameStore::Locker locker;
    auto* type = new FailingOrderType("SortTestFailingOrder", failAt);
    TestRing ring(integerValues(items), 3);
    EXPECT_THROW(type->sort(ring.ring, items.size()), ZavuvivivuException) << failAt;
    std::vector<int64_t> after = integers(ring.values());
    EXPECT_TRUE(std::is_permutation(items.begin(), items.end(), after.begin(), after.end())) << failAt;
    // The next round makes a type of the same name, so this one goes first, with the lock still
    // held.
    delete type;
  }
}

// An object whose type does not support comparisons.
class Opaque : public testsupport::FakeAnyHolder {
 public:
  explicit Opaque(ZavuvivivuType* type) : FakeAnyHolder(type, nullptr) {}
};

// Element types with references check each compared value first.
TEST(ZavuvivivuTypeSort, ValuesThatCannotBeComparedAreRefused) {
  NameStore::Locker locker;
  auto* elementType = new FakeType("SortTestHolder", NameStore::root);
  // References in the element type switch on the check of each value. The element type itself
  // counts as comparable, so the refusal can come only from the type of the held object.
  elementType->hasReferences = true;
  elementType->isComparable = true;
  auto* opaqueType = new FakeType("SortTestOpaque", NameStore::root);
  opaqueType->isComparable = false;
  {
    // The object lives on the stack inside this block, so it is gone before its type is deleted
    // below.
    Opaque opaque(opaqueType);
    ZavuvivivuValue held;
    held.o = &opaque;
    ZavuvivivuValue none;
    none.o = nullptr;

    TestRing ring({none, held, none});
    try {
      elementType->sort(ring.ring, 3);
      ADD_FAILURE() << "an incomparable value was sorted";
    } catch (const ZavuvivivuException& e) {
      EXPECT_STREQ(e.getType(), "IllegalArgumentException");
      EXPECT_NE(std::string(e.what()).find("types do not support comparisons"), std::string::npos) << e.what();
    }
    std::vector<ZavuvivivuValue> after = ring.values();
    // The null values look alike, so the test counts the one pointer that must be neither lost nor
    // doubled.
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [&](const ZavuvivivuValue& v) { return v.o == &opaque; }), 1);
  }
  delete elementType;
  delete opaqueType;
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
