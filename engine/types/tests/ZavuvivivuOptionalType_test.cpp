/*
 * Exercises the optional type and its values, from finding the one type object per element type to
 * reading, writing, comparing, copying and recovering values. Most values are made for the
 * fixture's thread object, instance, and the tests do not delete them one by one. The fixture's
 * helpers build, parse, print and call on its behalf, while thrownBy turns an exception into a
 * message and a type that can be compared. Nested optionals recur throughout, because an empty
 * inner value and an empty outer one must be told apart in some forms and cannot be in others.
 */
#include "types/ZavuvivivuOptionalType.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "connectivity/data_t.h"
#include "connectivity/get.h"
#include "engineclient/StringBuffer.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/MThreadRecoverer.h"
#include "testsupport/SnapshotStore.h"
#include "testsupport/ValueTextHelpers.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuObjectBaseType.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

namespace conn = com::tarnwell::connectivity10_11_1;
using testsupport::thrownBy;

// The lookup creates the type on first use and runs under the name store's lock. In a nested call
// such as optionalOf(optionalOf(x)) the inner call has returned and released the lock before the
// outer one takes it.
ZavuvivivuOptionalType* optionalOf(ZavuvivivuType* element) {
  NameStore::Locker lock;
  return ZavuvivivuOptionalType::getOptionalType(element, nullptr);
}

// An object type that is not active until asked to be.
class PendingType : public ZavuvivivuObjectBaseType {
 public:
  explicit PendingType(const char* name) : ZavuvivivuObjectBaseType(name, NameStore::root, false) {
    // Set by hand, so that the test can see whether an optional of this type is hashable too.
    isComparable = true;
  }
  // The conversions do next to nothing, since the test looks at the types' properties and makes no
  // values of this type.
  void initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs&) override { out.o = nullptr; }
  void toString(ZavuvivivuValue, StringBuffer&, bool, unsigned*) override {}
  data_t toData(ZavuvivivuValue, unsigned*, const DataSerialiseArgs&) override { return data_t(); }
  void parse(ZavuvivivuValue& out, StringParseArgs&) override { out.o = nullptr; }
  void parse(ZavuvivivuValue& out, DataParseArgs&) override { out.o = nullptr; }
};

// The cast is unchecked, so the value must be known to hold an optional.
ZavuvivivuOptional* asOptional(ZavuvivivuValue v) { return static_cast<ZavuvivivuOptional*>(v.o); }

class OptionalTypeTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { NameStore::makingBuiltins = false; }

  ZavuvivivuValue parse(ZavuvivivuType* type, const char* text) {
    const char* cursor = text;
    ZavuvivivuType::StringParseArgs args(&cursor, MThread::getCorrObjConsArgs(&instance), nullptr, nullptr);
    ZavuvivivuValue out;
    type->parse(out, args);
    // Keeps the place where parsing stopped, so that a test can see how much text was used. When
    // parse throws, rest keeps its earlier value.
    rest = cursor;
    return out;
  }

  static std::string text(ZavuvivivuType* type, ZavuvivivuValue v) {
    StringBuffer out;
    type->toStringGraph(v, out, true);
    // The buffer carries its own size, so it is terminated before data is read as a C string.
    out.terminate();
    return out.data;
  }

  ZavuvivivuValue full(ZavuvivivuType* type, ZavuvivivuValue held) {
    return ZavuvivivuValue::fromObject(ZavuvivivuOptional::factory(&held, type, &instance));
  }
  ZavuvivivuValue empty(ZavuvivivuType* type) {
    ZavuvivivuValue out;
    // An optional's initial value is the empty one, so initialise is all this needs.
    type->initialise(out, MThread::getCorrObjConsArgs(&instance));
    return out;
  }

  // Runs a method by name with args as its raw argument array: the receiver comes first, as in
  // getOr with {none, 9}, while ::init:: has no receiver and takes just the value. The method
  // belongs to the type and is not deleted here.
  ZavuvivivuValue call(ZavuvivivuType* type, const char* name, std::vector<ZavuvivivuValue> args) {
    auto* method = dynamic_cast<ZavuvivivuMethod*>(type->getRoutine(name));
    // Reached both when the name is unknown and when the routine is not a method, as the cast
    // gives null in either case. Throwing names the method instead of crashing on the null
    // pointer.
    if (method == nullptr) throw std::runtime_error(std::string("no method ") + name);
    return method->methodImplementation(&instance, args.data()).second;
  }

  MThread instance{nullptr, nullptr, false};
  const char* rest = nullptr;
};

TEST_F(OptionalTypeTest, OneTypePerElementTypeWithItsCanonicalName) {
  ZavuvivivuOptionalType* integers = optionalOf(ZavuvivivuType::integerType);
  EXPECT_EQ(integers, optionalOf(ZavuvivivuType::integerType));
  EXPECT_EQ(integers->getFullName(), "optional<integer>");
  EXPECT_EQ(integers->getElementType(), ZavuvivivuType::integerType);
  EXPECT_EQ(ZavuvivivuOptionalType::checkOptionalType(ZavuvivivuType::integerType), integers);
  EXPECT_EQ(ZavuvivivuOptionalType::checkOptionalType(ZavuvivivuType::dictStringAnyType), nullptr)
      << "checking creates nothing";
  // Asked a second time, because a type created by the first call would be found now.
  EXPECT_EQ(ZavuvivivuOptionalType::checkOptionalType(ZavuvivivuType::dictStringAnyType), nullptr);
  // Canonical names put a blank between two closing brackets, and the lookup by name below has to
  // be spelled the same way.
  EXPECT_EQ(optionalOf(ZavuvivivuType::seqIntegerType)->getFullName(), "optional<sequence<integer> >");
  EXPECT_EQ(optionalOf(optionalOf(ZavuvivivuType::stringType))->getFullName(), "optional<optional<string> >");
  EXPECT_EQ(NameStore::lookup("optional<sequence<integer> >", false), optionalOf(ZavuvivivuType::seqIntegerType));
}

// Threads asking for one optional type at once all get the same object.
TEST_F(OptionalTypeTest, ConcurrentLookupsFindTheOneType) {
  // The type exists before the threads start, so they look it up and do not create it. Their calls
  // run without the name store's lock.
  ZavuvivivuOptionalType* expected = optionalOf(ZavuvivivuType::floatType);
  std::vector<ZavuvivivuOptionalType*> found(4, nullptr);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < found.size(); ++t) {
    // The index is captured by value, as the loop goes on changing it while threads run. Each
    // thread writes to its own slot of a vector that was sized beforehand, so the slots need no
    // lock.
    threads.emplace_back([&found, t] {
      for (int i = 0; i < 200; ++i) {
        found[t] = ZavuvivivuOptionalType::getOptionalType(ZavuvivivuType::floatType, nullptr);
        ZavuvivivuOptionalType::checkOptionalType(ZavuvivivuType::floatType);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (ZavuvivivuOptionalType* type : found) EXPECT_EQ(type, expected);
}

TEST_F(OptionalTypeTest, PropertiesAndMethodsFollowTheElementType) {
  ZavuvivivuOptionalType* integers = optionalOf(ZavuvivivuType::integerType);
  EXPECT_TRUE(integers->isActive());
  EXPECT_TRUE(integers->isComparable);
  EXPECT_TRUE(integers->isParsable);
  EXPECT_FALSE(integers->hasReferences);
  EXPECT_TRUE(integers->supportsGetEntries());
  for (const char* name : {"clone", "toString", "hash", "parse", "canParse", "::init::", "getOrThrow", "getOr", "empty"}) {
    EXPECT_NE(integers->getRoutine(name), nullptr) << name;
  }
  // An any may hold objects that lead back to the optional, whereas an integer cannot, so the
  // reference flag differs between the two types.
  ZavuvivivuOptionalType* anys = optionalOf(ZavuvivivuType::anyType);
  EXPECT_EQ(anys->mayContainAny, ZavuvivivuType::anyType->mayContainAny);
  EXPECT_TRUE(anys->hasReferences);
  EXPECT_FALSE(anys->isComparable) << "a type that may hold cycles does not take its element's hashable mark";
}

// An optional made before its element type is active waits for it and keeps
// its provisional may-hold-cycles and hashable marks.
TEST_F(OptionalTypeTest, TypeMadeBeforeItsElementActivatesStaysHashable) {
  // The lock is held for the whole test. That is why getOptionalType is called directly below and
  // not through optionalOf, which would take the lock again.
  NameStore::Locker lock;
  auto* element = new PendingType("PendingElement");
  ASSERT_FALSE(element->isActive());
  ZavuvivivuOptionalType* pending = ZavuvivivuOptionalType::getOptionalType(element, nullptr);
  EXPECT_FALSE(pending->isActive());
  EXPECT_TRUE(pending->isComparable);
  EXPECT_TRUE(pending->hasReferences);
  // Activating the element also activates the optional that was waiting for it, and its methods
  // can be found afterwards. Both marks stay true together, unlike for the optional of any in the
  // test above, which has references and is not comparable.
  element->activate();
  EXPECT_TRUE(pending->isActive());
  EXPECT_TRUE(pending->isComparable);
  EXPECT_TRUE(pending->hasReferences);
  EXPECT_NE(pending->getRoutine("getOrThrow"), nullptr);
}

TEST_F(OptionalTypeTest, TextFormsReadAndWrite) {
  ZavuvivivuOptionalType* integers = optionalOf(ZavuvivivuType::integerType);
  ZavuvivivuValue none = parse(integers, "optional() rest");
  EXPECT_FALSE(none.o->isSet());
  // The blank after the closing parenthesis is consumed as well, so the remainder starts at the
  // word itself.
  EXPECT_EQ(std::string(rest), "rest");
  EXPECT_EQ(text(integers, none), "optional()");

  // Blanks inside the parentheses are accepted when reading but are not written back.
  ZavuvivivuValue five = parse(integers, "optional( 5 )");
  ASSERT_TRUE(five.o->isSet());
  EXPECT_EQ(asOptional(five)->getValue().i, 5);
  EXPECT_EQ(text(integers, five), "optional(5)");

  ZavuvivivuOptionalType* nested = optionalOf(optionalOf(ZavuvivivuType::floatType));
  EXPECT_EQ(text(nested, parse(nested, "optional(optional(1.5))")), "optional(optional(1.5))");
  // An empty inner optional is a value like another, so the outer one is filled and must not be
  // written as a plain optional().
  EXPECT_EQ(text(nested, parse(nested, "optional(optional())")), "optional(optional())");

  ZavuvivivuOptionalType* strings = optionalOf(ZavuvivivuType::stringType);
  EXPECT_EQ(text(strings, parse(strings, "optional(\"a b\")")), "optional(\"a b\")");
}

TEST_F(OptionalTypeTest, MalformedTextFails) {
  ZavuvivivuOptionalType* integers = optionalOf(ZavuvivivuType::integerType);
  auto failure = thrownBy([&] { parse(integers, "optional(1,2)"); });
  // The message quotes the text from the opening parenthesis on, without the word before it.
  EXPECT_EQ(failure.message, "Cannot use more than one value in an optional: \"(1,2)\"");
  EXPECT_EQ(failure.type, "ParseException");
  EXPECT_EQ(thrownBy([&] { parse(integers, "optional(1"); }).type, "ParseException");
  EXPECT_EQ(thrownBy([&] { parse(integers, "option(1)"); }).type, "ParseException");
  EXPECT_EQ(thrownBy([&] { parse(integers, "optional(x)"); }).type, "ParseException");
}

// Deeply nested text and data fail with a ParseException instead of
// exhausting the stack.
TEST_F(OptionalTypeTest, NestingIsLimited) {
  ZavuvivivuType* type = ZavuvivivuType::integerType;
  // The type is nested as deeply as the text, five levels beyond the limit, so that the parse is
  // ended by the limit and not by a mismatch between text and type.
  for (unsigned i = 0; i < ZavuvivivuType::StringParseArgs::kMaxNesting + 5; ++i) type = optionalOf(type);
  std::string deep;
  for (unsigned i = 0; i < ZavuvivivuType::StringParseArgs::kMaxNesting + 5; ++i) deep += "optional(";
  deep += "1";
  for (unsigned i = 0; i < ZavuvivivuType::StringParseArgs::kMaxNesting + 5; ++i) deep += ")";
  EXPECT_EQ(thrownBy([&] { parse(type, deep.c_str()); }).type, "ParseException");

  // In data an optional has no wrapper of its own, so the nesting comes from the type alone: this
  // single integer is handed down through every level until the limit stops it.
  conn::data_t datum(int64_t{1});
  const CorrObjBaseConstructorArgs owner = MThread::getCorrObjConsArgs(&instance);
  ZavuvivivuType::DataParseArgs args(datum, owner, false);
  ZavuvivivuValue out;
  EXPECT_EQ(thrownBy([&] { type->parse(out, args); }).type, "ParseException");
}

TEST_F(OptionalTypeTest, EqualityHashAndOrder) {
  ZavuvivivuOptionalType* integers = optionalOf(ZavuvivivuType::integerType);
  ZavuvivivuValue e1 = empty(integers), e2 = empty(integers);
  ZavuvivivuValue f5 = full(integers, ZavuvivivuValue::fromInt(5));
  ZavuvivivuValue g5 = full(integers, ZavuvivivuValue::fromInt(5));
  ZavuvivivuValue f7 = full(integers, ZavuvivivuValue::fromInt(7));
  // Holds the smallest integer there is. An empty optional must sort below even this one, which
  // shows that being empty decides the order and not some default number.
  ZavuvivivuValue fMin = full(integers, ZavuvivivuValue::fromInt(INT64_MIN));

  EXPECT_TRUE(integers->equalImpl(e1, e2));
  EXPECT_TRUE(integers->equalImpl(f5, g5));
  EXPECT_FALSE(integers->equalImpl(e1, f5));
  EXPECT_FALSE(integers->equalImpl(f5, e1));
  EXPECT_FALSE(integers->equalImpl(f5, f7));

  EXPECT_EQ(integers->hashImpl(e1), 0u);
  // A filled optional's hash is the element's hash with the bit worth 8192 flipped: an element
  // hash of 5 would become 8197. An empty optional hashes to 0.
  EXPECT_EQ(integers->hashImpl(f5), ZavuvivivuType::integerType->hashImpl(ZavuvivivuValue::fromInt(5)) ^ 8192u);

  struct Case {
    ZavuvivivuValue a, b;
    int expected;
  };
  for (const Case& c : {Case{e1, e2, 0}, Case{e1, f5, -1}, Case{f5, e1, 1}, Case{e1, fMin, -1}, Case{f5, g5, 0},
                        Case{f5, f7, -1}, Case{f7, f5, 1}}) {
    // The results are compared exactly, so compareImpl has to return -1, 0 or 1 and not just a
    // number with the right sign.
    EXPECT_EQ(integers->compareImpl(c.a, c.b), c.expected);
  }
}

TEST_F(OptionalTypeTest, Methods) {
  ZavuvivivuOptionalType* integers = optionalOf(ZavuvivivuType::integerType);
  ZavuvivivuValue none = empty(integers);
  ZavuvivivuValue five = full(integers, ZavuvivivuValue::fromInt(5));

  auto failure = thrownBy([&] { call(integers, "getOrThrow", {none}); });
  EXPECT_EQ(failure.message, "Optional does not contain a value");
  EXPECT_EQ(failure.type, "NullPointerException");
  EXPECT_EQ(call(integers, "getOrThrow", {five}).i, 5);
  // The second argument is the fallback, used for the empty receiver; the filled one below ignores
  // it and returns its own 5.
  EXPECT_EQ(call(integers, "getOr", {none, ZavuvivivuValue::fromInt(9)}).i, 9);
  EXPECT_EQ(call(integers, "getOr", {five, ZavuvivivuValue::fromInt(9)}).i, 5);
  EXPECT_TRUE(call(integers, "empty", {none}).asBool());
  EXPECT_FALSE(call(integers, "empty", {five}).asBool());

  ZavuvivivuValue made = call(integers, "::init::", {ZavuvivivuValue::fromInt(3)});
  ASSERT_TRUE(made.o->isSet());
  EXPECT_EQ(asOptional(made)->getValue().i, 3);
  EXPECT_EQ(made.o->getType(), integers);

  ZavuvivivuOptionalType* strings = optionalOf(ZavuvivivuType::stringType);
  ZavuvivivuValue hello =
      full(strings, ZavuvivivuValue::fromObject(ZavuvivivuString::create("hello", MThread::getCorrObjConsArgs(&instance), false)));
  ZavuvivivuValue copy = call(strings, "clone", {hello});
  // The clone must be another object that still compares equal to the first.
  EXPECT_NE(copy.o, hello.o);
  EXPECT_TRUE(strings->equalImpl(copy, hello));
  // A null receiver is answered with null instead of an exception.
  EXPECT_EQ(call(strings, "clone", {ZavuvivivuValue()}).o, nullptr);
}

TEST_F(OptionalTypeTest, ConnectivityData) {
  ZavuvivivuOptionalType* integers = optionalOf(ZavuvivivuType::integerType);
  ZavuvivivuType::DataSerialiseArgs write;
  conn::data_t five = integers->toDataGraph(full(integers, ZavuvivivuValue::fromInt(5)), write);
  EXPECT_EQ(conn::get<int64_t>(five), 5) << "the held value's datum, without a wrapper";
  EXPECT_TRUE(integers->toDataGraph(empty(integers), write).empty());

  ZavuvivivuOptionalType* nested = optionalOf(integers);
  EXPECT_TRUE(nested->toDataGraph(empty(nested), write).empty());
  // An outer optional holding an empty one writes the same empty datum as an empty outer one. The
  // difference is lost in this form, and reading settles on the empty outer optional.
  EXPECT_TRUE(nested->toDataGraph(full(nested, empty(integers)), write).empty());

  conn::data_t nothing;
  const CorrObjBaseConstructorArgs owner = MThread::getCorrObjConsArgs(&instance);
  ZavuvivivuType::DataParseArgs readEmpty(nothing, owner, false);
  ZavuvivivuValue back;
  nested->parse(back, readEmpty);
  EXPECT_FALSE(back.o->isSet()) << "an empty datum is an empty outer optional";

  // A bare 7 read as a nested optional fills both levels, because no datum marks where one level
  // ends and the next begins.
  conn::data_t seven(int64_t{7});
  ZavuvivivuType::DataParseArgs readSeven(seven, owner, false);
  nested->parse(back, readSeven);
  ASSERT_TRUE(back.o->isSet());
  ZavuvivivuValue inner = asOptional(back)->getValue();
  ASSERT_TRUE(inner.o->isSet());
  EXPECT_EQ(asOptional(inner)->getValue().i, 7);
}

TEST_F(OptionalTypeTest, Reflection) {
  ZavuvivivuOptionalType* integers = optionalOf(ZavuvivivuType::integerType);
  const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(&instance);
  auto key = [&](const char* k) { return ZavuvivivuValue::fromObject(ZavuvivivuString::create(k, args, false)); };
  auto strings = [&] { return ZavuvivivuSequence::factory(ZavuvivivuType::seqStringType, args, 0, false); };
  ZavuvivivuValue none = empty(integers);
  ZavuvivivuValue five = full(integers, ZavuvivivuValue::fromInt(5));

  ZavuvivivuSequence* keys = strings();
  // Both calls append to the same sequence. The empty optional must add nothing, so the size of 1
  // after the second call is the filled one's single key.
  integers->getKeys(none, keys, args);
  EXPECT_EQ(keys->size(), 0u) << "an empty optional has no entries";
  integers->getKeys(five, keys, args);
  ASSERT_EQ(keys->size(), 1u);
  EXPECT_STREQ(static_cast<ZavuvivivuString*>((*keys)[0].o)->v_getText(), "value");

  ZavuvivivuSequence* entries = ZavuvivivuSequence::factory(ZavuvivivuType::seqAnyType, args, 0, false);
  integers->getEntries(five, entries, args);
  ASSERT_EQ(entries->size(), 1u);
  // The sequence holds any values, so the integer arrives in its boxed form.
  EXPECT_EQ((*entries)[0].o->getType(), ZavuvivivuType::boxedIntegerType);

  // Field values are strings, not boxes, since they land in a sequence<string>.
  ZavuvivivuSequence* values = strings();
  integers->getFieldValues(none, values, args);
  EXPECT_EQ(values->size(), 0u);
  integers->getFieldValues(five, values, args);
  ASSERT_EQ(values->size(), 1u);
  ASSERT_EQ((*values)[0].o->getType(), ZavuvivivuType::stringType);
  EXPECT_STREQ(static_cast<ZavuvivivuString*>((*values)[0].o)->v_getText(), "5");

  ZavuvivivuValue boxed = integers->getEntry(five, key("value"), args);
  ASSERT_NE(boxed.o, nullptr);
  EXPECT_EQ(boxed.o->getType(), ZavuvivivuType::boxedIntegerType);
  // The right key on an empty optional gives null; an exception is kept for wrong keys, as below.
  EXPECT_EQ(integers->getEntry(none, key("value"), args).o, nullptr);

  auto wrongKey = thrownBy([&] { integers->getEntry(five, key("other"), args); });
  EXPECT_EQ(wrongKey.message, "Cannot find key 'other'");
  EXPECT_EQ(wrongKey.type, "IllegalArgumentException");
  // The key here is itself an optional, so it fails on its type before any name is compared.
  EXPECT_EQ(thrownBy([&] { integers->getEntry(five, five, args); }).message,
            "Type mismatch: key cannot be converted to string");
  // Even the valid key is refused, since an optional's content cannot be set through reflection.
  auto refused = thrownBy([&] { integers->setEntry(five, key("value"), five, args); });
  EXPECT_EQ(refused.message, "Cannot set entries of this type via setEntry or setField method");
  EXPECT_EQ(refused.type, "IllegalArgumentException");
}

TEST_F(OptionalTypeTest, HeldObjectsAreWalkedAndCopied) {
  ZavuvivivuOptionalType* sequences = optionalOf(ZavuvivivuType::seqIntegerType);
  const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(&instance);
  ZavuvivivuSequence* held = ZavuvivivuSequence::factory(ZavuvivivuType::seqIntegerType, args, 0, false);
  held->append(ZavuvivivuValue::fromInt(4), &instance);
  ZavuvivivuValue value = full(sequences, ZavuvivivuValue::fromObject(held));
  EXPECT_TRUE(value.o->canReach(held));
  // Ends the walk made by canReach before copyGraph starts one of its own on the same objects.
  value.o->endWalk();
  ZavuvivivuObjectBase* copy = value.o->copyGraph(args);
  ZavuvivivuValue copied = asOptional(ZavuvivivuValue::fromObject(copy))->getValue();
  EXPECT_NE(copied.o, held) << "the held sequence is copied";
  // Together with the pointer check above, this shows a deep copy: another sequence with equal
  // content.
  EXPECT_TRUE(sequences->equalImpl(ZavuvivivuValue::fromObject(copy), value));
  EXPECT_EQ(text(sequences, value), "optional([4])");
}

// One store for the whole program: the type objects open their tables once.
testsupport::SnapshotStore* store() {
  // Created on the first call and never deleted, so it stays valid for the type objects whose
  // tables live in it.
  static testsupport::SnapshotStore* theStore = new testsupport::SnapshotStore;
  return theStore;
}

TEST_F(OptionalTypeTest, PersistentOptionalWritesItsRowAndRecovers) {
  // The store has to exist before the type sets up its schema, because the table is opened in it.
  store();
  ZavuvivivuOptionalType* integers = optionalOf(ZavuvivivuType::integerType);
  integers->initPersistenceSchema();
  ASSERT_NE(integers->table, nullptr);

  MThread owner{nullptr, nullptr, true};
  // The id comes from the program-wide counter, so it does not clash with others drawn from there.
  // It is set before the optional is made and used again for recovery.
  owner.setObjId(Context::nextObjId.fetch_add(1));
  ZavuvivivuValue made;
  integers->initialise(made, MThread::getCorrObjConsArgs(&owner));
  // For a persistent owner, initialise must hand out the persistent subclass; the checked cast
  // gives null if it did not.
  auto* persistent = dynamic_cast<ZavuvivivuOptional::PersistentType*>(made.o);
  ASSERT_NE(persistent, nullptr);
  ZavuvivivuValue held = ZavuvivivuValue::fromInt(42);
  persistent->set(&held, false);
  // The value was set after the optional was created and before this first snapshot, so the one
  // row written must already show the filled state.
  store()->snapshot({&owner});
  auto rows = store()->rows("optional<integer>");
  unsigned mine = 0;
  for (auto& row : rows) {
    // The store is shared by the whole program, so rows of other objects are skipped by id. The
    // columns read here are the object's id at 1, whether it is filled at 2, and the held integer
    // at 3.
    if (row[1].u != persistent->getObjId()) continue;
    ++mine;
    EXPECT_TRUE(row[2].b);
    EXPECT_EQ(row[3].i, 42);
  }
  EXPECT_EQ(mine, 1u) << "one row, the filled one";

  MThread recovered{nullptr, nullptr, true};
  recovered.setObjId(owner.getObjId());
  MThreadRecoverer recoverer;
  // A second thread object takes the first one's id and is registered before anything is read, so
  // that rows naming that owner can be attached to it.
  recoverer.addInstance(owner.getObjId(), &recovered);
  integers->recoverObjectsImpl(recoverer);
  // The second phase follows once the rows have been read, and the lookup by id comes after both.
  recoverer.phase2Objects();
  // The object is found under its old id but is a new one, so its state must come from the stored
  // row and not from the original in memory.
  auto* back = dynamic_cast<ZavuvivivuOptional*>(recoverer.find(persistent->getObjId()));
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->isSet());
  EXPECT_EQ(back->getValue().i, 42);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
