/*
 * Exercises dictionaries at three levels: the hash table itself, the dictionary type's operations,
 * and the methods looked up by name. Most tests share a fixture whose instance owns the objects,
 * while the parse-failure test works without an owner and frees what it gets. Table tests follow
 * capacity, used slots and stored hashes through growth, removal, recovery and copying. Type tests
 * cover text, connectivity data, equality, order and reflection. Creating a type goes through a
 * shared registry, which needs the NameStore lock, and the last test has several threads request
 * the same type at once.
 */
#include "types/ZavuvivivuDictionary.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <string>
#include <thread>
#include <vector>

#include "connectivity/data_t.h"
#include "connectivity/get.h"
#include "connectivity/map_t.h"
#include "engineclient/StringBuffer.h"
#include "execution/MThread.h"
#include "runtime/MethodRuntimeError.h"
#include "testsupport/FakeNamedObjects.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FakeType;

// Types made here are the test's own, not built-in ones (those get their
// methods at engine start).
ZavuvivivuDictionaryType* dictType(ZavuvivivuType* k, ZavuvivivuType* v) {
  NameStore::makingBuiltins = false;
  // Held until the return, because the call finds or creates the type in the shared registry.
  // Callers in these tests do not hold the lock themselves when they come here.
  NameStore::Locker lock;
  return ZavuvivivuDictionaryType::getDictionaryType(k, v, nullptr);
}

// Makes a new string object on every call, so two calls with the same text give equal keys with
// different addresses.
ZavuvivivuValue str(const char* text, const CorrObjBaseConstructorArgs& args) {
  return ZavuvivivuValue::fromObject(ZavuvivivuString::create(text, args, false));
}

ZavuvivivuValue num(int64_t v) { return ZavuvivivuValue::fromInt(v); }

std::string text(ZavuvivivuType* type, ZavuvivivuValue v) {
  StringBuffer out;
  type->toString(v, out, false, nullptr);
  // Uses the buffer's size, so no terminating zero is needed.
  return std::string(out.data, out.size);
}

// Parses from the start of the input and lets exceptions through. The cursor's final position is
// not reported, so these tests do not notice text left over after the value.
ZavuvivivuValue parseText(ZavuvivivuType* type, const char* input, const CorrObjBaseConstructorArgs& args) {
  const char* cursor = input;
  ZavuvivivuType::StringParseArgs parseArgs(&cursor, args, nullptr, nullptr);
  ZavuvivivuValue out;
  type->parse(out, parseArgs);
  return out;
}

// Dictionaries owned by one monitor instance, freed with it.
class DictionaryTest : public ::testing::Test {
 protected:
  MThread instance{nullptr, nullptr, false};
  // Computed from instance, and members are initialised in declaration order, so it has to stay
  // below it.
  CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(&instance);
  ZavuvivivuDictionaryType* intInt = dictType(ZavuvivivuType::integerType, ZavuvivivuType::integerType);
  ZavuvivivuDictionaryType* stringInt = dictType(ZavuvivivuType::stringType, ZavuvivivuType::integerType);

  ZavuvivivuDictionary* make(ZavuvivivuDictionaryType* type) { return ZavuvivivuDictionary::make(type, args); }
};

TEST_F(DictionaryTest, TypesAreUniqueAndNamedByTheirComponents) {
  // Types are compared by address, so a second request for the same components must return the
  // same object.
  EXPECT_EQ(intInt, dictType(ZavuvivivuType::integerType, ZavuvivivuType::integerType));
  EXPECT_EQ(std::string("dictionary<string,integer>"), stringInt->getFullName());
  NameStore::Locker lock;
  ZavuvivivuType* seq = ZavuvivivuSequenceType::getSequenceType(ZavuvivivuType::integerType, nullptr);
  ZavuvivivuDictionaryType* nested = ZavuvivivuDictionaryType::getDictionaryType(ZavuvivivuType::stringType, seq, nullptr);
  // A space separates two closing brackets in a nested name. Where the inner type comes first, a
  // comma follows its bracket and no space is added.
  EXPECT_EQ("dictionary<string,sequence<integer> >", nested->getFullName());
  EXPECT_EQ("dictionary<sequence<integer>,string>",
            ZavuvivivuDictionaryType::makeName(seq, ZavuvivivuType::stringType));
  EXPECT_EQ(seq, intInt->getValueSequenceType());
}

TEST_F(DictionaryTest, GrowsFromTheInlineTableAndShrinksBackToIt) {
  ZavuvivivuDictionary* d = make(intInt);
  EXPECT_EQ(2u, d->capacity());
  EXPECT_TRUE(d->isInline());
  d->set(num(1), num(10), &instance);
  EXPECT_EQ(2u, d->capacity());
  // The first entry fits the two inline slots. The second moves the table to the heap with 16
  // slots, even though two entries could have filled the inline table exactly.
  d->set(num(2), num(20), &instance);
  EXPECT_EQ(16u, d->capacity());
  EXPECT_FALSE(d->isInline());
  d->remove(num(1), &instance);
  d->remove(num(2), &instance);
  EXPECT_EQ(0u, d->size());
  // With both entries gone, the table is inline again and no longer has its 16 slots.
  EXPECT_EQ(2u, d->capacity());
  EXPECT_TRUE(d->isInline());
}

TEST_F(DictionaryTest, GrowsOnTheInsertionThatMakesElevenSlotsUsedOfSixteen) {
  ZavuvivivuDictionary* d = make(intInt);
  for (int64_t i = 0; i < 10; ++i) d->set(num(i), num(i), &instance);
  EXPECT_EQ(16u, d->capacity());
  // Ten used slots leave the capacity at 16 and the eleventh triggers growth. The target of 44 is
  // rounded up to the next power of two, 64. The loop below confirms that every key is found in
  // the new table.
  d->set(num(10), num(10), &instance);
  EXPECT_EQ(64u, d->capacity());  // 4 x 11 = 44
  for (int64_t i = 0; i <= 10; ++i) EXPECT_EQ(i, d->get(num(i), &instance).i);
}

TEST_F(DictionaryTest, GrowthRuleSwitchesAtFiveHundredEntries) {
  // sizeFor multiplies by four at 500 entries but only by two at 600 and 601. The result is a
  // request and not a capacity: resize rounds it up, so 2000 becomes 2048.
  EXPECT_EQ(2000u, ZavuvivivuDictionary::sizeFor(500));
  EXPECT_EQ(1202u, ZavuvivivuDictionary::sizeFor(601));
  EXPECT_EQ(1200u, ZavuvivivuDictionary::sizeFor(600));
  // A hash of 0 is replaced by all ones before it is stored, while another hash such as 5 is kept
  // as it is.
  EXPECT_EQ(~uint64_t{0}, ZavuvivivuDictionary::storedHash(0));
  EXPECT_EQ(5u, ZavuvivivuDictionary::storedHash(5));
}

TEST_F(DictionaryTest, TombstonesAccumulateUntilAGrowthDropsThem) {
  ZavuvivivuDictionary* d = make(intInt);
  for (int64_t i = 0; i < 4; ++i) d->set(num(i), num(i), &instance);
  ASSERT_EQ(16u, d->capacity());
  uint64_t previousUsed = d->usedSlots();
  bool dropped = false;
  // Each round adds one key and removes the oldest, so the size stays 4 while removed entries go
  // on occupying slots. A fall in usedSlots is the sign that the table was rebuilt without them.
  for (int64_t i = 4; i < 40 && !dropped; ++i) {
    d->set(num(i), num(i), &instance);
    d->remove(num(i - 4), &instance);
    EXPECT_EQ(4u, d->size());
    if (d->usedSlots() < previousUsed) dropped = true;
    previousUsed = d->usedSlots();
  }
  EXPECT_TRUE(dropped);
  // Growth needs eleven used slots. Four are used at the start and each round adds at most one, so
  // it cannot come before i = 10. By then keys 0 to 3 have been removed, and rebuilding must not
  // bring them back.
  for (int64_t i = 0; i < 4; ++i) EXPECT_FALSE(d->hasKey(num(i)));
}

TEST_F(DictionaryTest, KeyWhoseHashIsZeroIsStoredAndFound) {
  FakeType* zeroHash;
  {
    // The lock covers the creation of the fake type under the root and is released at the end of
    // the block, because dictType below takes it again.
    NameStore::Locker lock;
    zeroHash = new FakeType("ZeroHashKey", NameStore::root);
  }
  zeroHash->isPrimitive = true;
  zeroHash->isMutable = false;
  ZavuvivivuDictionary* d = make(dictType(zeroHash, ZavuvivivuType::integerType));
  d->set(num(0), num(7), &instance);  // the fake hashes 0 to 0
  // The lookup has to replace the zero hash in the same way as the insertion did, or the stored
  // entry would not match.
  ZavuvivivuDictionary::DictionaryEntry* e = d->findEntry(num(0));
  EXPECT_EQ(~uint64_t{0}, e->hash);
  EXPECT_EQ(7, d->get(num(0), &instance).i);
}

TEST_F(DictionaryTest, AbsentKeysRaiseTheirErrors) {
  ZavuvivivuDictionary* d = make(stringInt);
  try {
    d->get(str("x", args), &instance);
    FAIL();
  } catch (const MethodRuntimeError& e) {
    // The key appears in its printed form, with quotes. The message also names the operation, so a
    // failed lookup and a failed remove can be told apart.
    EXPECT_STREQ("Invalid key \"x\" passed to dictionary [] operator", e.what());
    EXPECT_STREQ("IllegalArgumentException", e.getType());
  }
  try {
    d->remove(str("x", args), &instance);
    FAIL();
  } catch (const MethodRuntimeError& e) {
    EXPECT_STREQ("Invalid key \"x\" passed to dictionary remove method", e.what());
  }
  // Neither failed call may leave an entry behind for the key it was given.
  EXPECT_EQ(0u, d->size());
}

TEST_F(DictionaryTest, SetKeepsTheStoredKeyObject) {
  ZavuvivivuDictionary* d = make(stringInt);
  ZavuvivivuValue first = str("k", args);
  d->set(first, num(1), &instance);
  // An equal key in a different object updates the value only. The entry keeps the first key
  // object, which is why the check below compares addresses.
  d->set(str("k", args), num(2), &instance);
  ZavuvivivuDictionary::DictionaryEntry* e = d->findEntry(first);
  EXPECT_EQ(first.o, e->key.o);
  EXPECT_EQ(2, e->value.i);
  EXPECT_EQ(1u, d->size());
}

TEST_F(DictionaryTest, TextIsSortedByKeyWhateverTheInsertionOrder) {
  ZavuvivivuDictionary* d = make(stringInt);
  d->set(str("b", args), num(2), &instance);
  d->set(str("a", args), num(1), &instance);
  EXPECT_EQ("{\"a\":1,\"b\":2}", text(stringInt, ZavuvivivuValue::fromObject(d)));
  EXPECT_EQ("{}", text(stringInt, ZavuvivivuValue::fromObject(make(stringInt))));
  // The key list comes out in the same order as the text, although "b" was inserted first.
  std::vector<ZavuvivivuValue> keys = d->sortedKeys();
  ASSERT_EQ(2u, keys.size());
  EXPECT_STREQ("a", static_cast<ZavuvivivuString*>(keys[0].o)->v_getText());
}

TEST_F(DictionaryTest, ParsesTextAndRefusesDuplicateKeys) {
  ZavuvivivuValue v = parseText(stringInt, " { \"b\" : 2 , \"a\":1 }", args);
  EXPECT_EQ("{\"a\":1,\"b\":2}", text(stringInt, v));
  EXPECT_EQ("{}", text(intInt, parseText(intInt, "{}", args)));
  try {
    // A repeated key in text is an error, whereas set would overwrite the earlier value.
    parseText(intInt, "{1:1,1:2}", args);
    FAIL();
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ("Unable to parse dictionary: duplicate key: 1", e.what());
  }
  // Three malformed inputs: no closing brace, no colon between key and value, and square brackets
  // in place of braces.
  EXPECT_THROW(parseText(intInt, "{1:1", args), ZavuvivivuException);
  EXPECT_THROW(parseText(intInt, "{1 1}", args), ZavuvivivuException);
  EXPECT_THROW(parseText(intInt, "[1:1]", args), ZavuvivivuException);
}

// Heap bytes in use (0 where the allocator does not say, as under the
// sanitizers, whose leak check then stands in).
size_t heapInUse() { return mallinfo2().uordblks; }

// Found by fuzzing: a key that parses but cannot be hashed (an any holding a
// dictionary of anys, as an unnamed map in connectivity data is) made adding it throw, and the parsed key, in no dictionary
// yet, was never freed. Read without an owner, as event text and
// connectivity data are, the failures leave the heap as they found it.
TEST(DictionaryParseTest, AKeyThatCannotBeHashedFailsAndIsFreed) {
  namespace conn = com::tarnwell::connectivity10_11_1;
  ZavuvivivuDictionaryType* anyInt = dictType(ZavuvivivuType::anyType, ZavuvivivuType::integerType);
  // Builds the connectivity form of the same failing shape as the text below: a map whose only key
  // is itself an unnamed map, with the value 1.
  conn::map_t inner;
  inner.maybe_insert(std::pair<conn::data_t, conn::data_t>(conn::data_t("a"), conn::data_t("b")));
  conn::map_t outer;
  outer.maybe_insert(std::pair<conn::data_t, conn::data_t>(conn::data_t(std::move(inner)), conn::data_t(int64_t{1})));
  const ZavuvivivuType::data_t data(std::move(outer));
  auto failBoth = [&] {
    // The text names types such as dictionary<any,any>, so the parser is handed a lock on the name
    // store for looking them up.
    NameStoreReadLock lock(false, false);
    const char* cursor = "{any(dictionary<any,any>,{any(string,\"a\"):any(string,\"b\")}):1}";
    ZavuvivivuType::StringParseArgs textArgs(&cursor, ZavuvivivuObjectBase::nullArgs, nullptr, &lock);
    ZavuvivivuValue out;
    // Cleared first, so that a non-null pointer after the exception proves the parser had already
    // stored its dictionary there.
    out.o = nullptr;
    EXPECT_THROW(anyInt->parse(out, textArgs), ZavuvivivuException);
    ASSERT_NE(nullptr, out.o);
    EXPECT_EQ(0u, static_cast<ZavuvivivuDictionary*>(out.o)->size());
    // The failed parse leaves an empty dictionary in out. It has no owner, so the test must delete
    // it, or it would itself show up in the heap count.
    out.o->deepDelete();
    ZavuvivivuType::DataParseArgs dataArgs(data, ZavuvivivuObjectBase::nullArgs, false);
    out.o = nullptr;
    EXPECT_THROW(anyInt->parse(out, dataArgs), ZavuvivivuException);
    ASSERT_NE(nullptr, out.o);
    EXPECT_EQ(0u, static_cast<ZavuvivivuDictionary*>(out.o)->size());
    out.o->deepDelete();
  };
  for (int i = 0; i < 10; ++i) failBoth();  // the pools and caches fill up
  const size_t before = heapInUse();
  // Each round fails twice, so one lost block per failure would leave 2000 blocks. Even at 9 bytes
  // each that is 18000 bytes, more than the 16384 allowed, while small changes inside the
  // allocator stay below the limit.
  for (int i = 0; i < 1000; ++i) failBoth();
  const size_t after = heapInUse();
  EXPECT_LT(after, before + 16 * 1024) << "bytes left behind: " << (after - before);
}

TEST_F(DictionaryTest, EqualityAndHashIgnoreOrderAndHistory) {
  ZavuvivivuDictionary* a = make(intInt);
  ZavuvivivuDictionary* b = make(intInt);
  for (int64_t i = 0; i < 20; ++i) a->set(num(i), num(i * 3), &instance);
  // The second dictionary is filled downwards from 40 and then loses 20 to 40. Both end with keys
  // 0 to 19, but with different insertion orders and different numbers of removals behind them.
  for (int64_t i = 40; i >= 0; --i) b->set(num(i), num(i * 3), &instance);
  for (int64_t i = 20; i <= 40; ++i) b->remove(num(i), &instance);
  ZavuvivivuValue va = ZavuvivivuValue::fromObject(a), vb = ZavuvivivuValue::fromObject(b);
  EXPECT_TRUE(intInt->equalImpl(va, vb));
  EXPECT_EQ(intInt->hashImpl(va), intInt->hashImpl(vb));
  EXPECT_EQ(0, intInt->compareImpl(va, vb));
  // Changes the value of key 5 from 15 to 0. The keys still agree, so the test fails if equality
  // looks at keys alone.
  b->set(num(5), num(0), &instance);
  EXPECT_FALSE(intInt->equalImpl(va, vb));
}

TEST_F(DictionaryTest, OrderIsLexicographicOverSortedEntries) {
  auto build = [this](std::vector<std::pair<int64_t, int64_t>> entries) {
    ZavuvivivuDictionary* d = make(intInt);
    for (auto& [k, v] : entries) d->set(num(k), num(v), &instance);
    return ZavuvivivuValue::fromObject(d);
  };
  // When all entries of the shorter dictionary match the start of the longer one, the shorter
  // sorts first.
  EXPECT_EQ(-1, intInt->compareImpl(build({{1, 1}}), build({{1, 1}, {2, 0}})));
  // The first entries decide here: 1:2 is greater than 1:1, so the shorter dictionary sorts last.
  // Size counts only when no earlier entry differs.
  EXPECT_GT(intInt->compareImpl(build({{1, 2}}), build({{1, 1}, {2, 0}})), 0);
  EXPECT_EQ(0, intInt->compareImpl(build({}), build({})));
}

TEST_F(DictionaryTest, RecoveryFillsDenselyThenReindexes) {
  struct Case {
    int count;
    uint64_t capacity;
  };
  // The expected capacities follow sizeFor and rounding up: 3 entries ask for 12 and get 16, 500
  // ask for 2000 and 600 for 1200, and both get 2048. With no entries the table stays at its two
  // inline slots.
  for (Case c : {Case{0, 2}, Case{3, 16}, Case{500, 2048}, Case{600, 2048}}) {
    ZavuvivivuDictionary* d = make(intInt);
    for (int64_t i = 0; i < c.count; ++i) d->addDuringRecovery(num(i), num(-i));
    // Entries added during recovery are only packed together. This call gives them their places by
    // hash, so lookups have to wait until it has run.
    d->resize(ZavuvivivuDictionary::sizeFor(d->size()), true);
    EXPECT_EQ(c.capacity, d->capacity()) << c.count;
    for (int64_t i = 0; i < c.count; ++i) ASSERT_EQ(-i, d->get(num(i), &instance).i);
  }
}

TEST_F(DictionaryTest, CopiesAreEqualAndSizedForTheirCount) {
  ZavuvivivuDictionary* d = make(stringInt);
  for (int i = 0; i < 600; ++i) d->set(str(std::to_string(i).c_str(), args), num(i), &instance);
  auto* copy = static_cast<ZavuvivivuDictionary*>(d->copyAcyclic(args));
  // The copy is sized from its own count: 600 entries ask for 1200 slots, which rounds up to 2048.
  EXPECT_EQ(2048u, copy->capacity());
  EXPECT_TRUE(stringInt->equalImpl(ZavuvivivuValue::fromObject(d), ZavuvivivuValue::fromObject(copy)));
  EXPECT_EQ(599, copy->get(str("599", args), &instance).i);
  auto* shaped = static_cast<ZavuvivivuDictionary*>(d->copyGraph(args));
  EXPECT_TRUE(stringInt->equalImpl(ZavuvivivuValue::fromObject(d), ZavuvivivuValue::fromObject(shaped)));
  // The source dictionary's index must be 0 again after the graph copy, so that copying leaves no
  // mark on it.
  EXPECT_EQ(0u, d->getIndex());
}

TEST_F(DictionaryTest, PrimitiveDictionariesWalkNothing) {
  ZavuvivivuDictionary* d = make(intInt);
  ZavuvivivuDictionary* other = make(intInt);
  d->set(num(1), num(2), &instance);
  // Integer keys and values refer to no other object, so there is no path from one dictionary to
  // the other.
  EXPECT_FALSE(d->canReach(other));
  d->endWalk();
  EXPECT_TRUE(d->canHashImpl());
  // The visited mark stays until endWalk is called, so a second visit in the same walk returns
  // false. Every walk therefore has to finish with endWalk before another one begins.
  EXPECT_FALSE(d->canHashImpl());  // visited already
  d->endWalk();
}

TEST_F(DictionaryTest, SurvivesCollectionWithItsKeys) {
  ZavuvivivuDictionary* d = make(stringInt);
  for (int i = 0; i < 50; ++i) d->set(str(std::to_string(i).c_str(), args), num(i), &instance);
  // Registers the dictionary as a variable of the instance, which keeps it and its string keys
  // reachable during collection.
  unsigned slot = instance.addVariable(stringInt, markObjectValue, ZavuvivivuValue::fromObject(d));
  for (int round = 0; round < 3; ++round) {
    instance.setMayNeedGC();  // each round as after an action: copied, promoted, kept
    instance.reallygc();
  }
  // Collection may move the object, so the old pointer d must not be used from here on. The
  // current address is read back from the variable.
  auto* live = static_cast<ZavuvivivuDictionary*>(instance.variable(slot).o);
  ASSERT_EQ(50u, live->size());
  for (int i = 0; i < 50; ++i) ASSERT_EQ(i, live->get(str(std::to_string(i).c_str(), args), &instance).i);
}

TEST_F(DictionaryTest, ReflectionCannotSetEntries) {
  ZavuvivivuValue d = ZavuvivivuValue::fromObject(make(intInt));
  try {
    intInt->setEntry(d, num(1), num(1), args);
    FAIL();
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ("Cannot set entries of this type via setEntry or setField method", e.what());
  }
  // Reading an absent key through reflection gives a null object, unlike get, which throws for the
  // same key.
  EXPECT_EQ(nullptr, intInt->getEntry(d, num(1), args).o);
}

// Looks a method up by name and runs it directly. The receiver goes first in args, followed by the
// method's own arguments, and the result is the second half of the returned pair.
ZavuvivivuValue call(ZavuvivivuType* type, const char* name, MThread* instance, std::vector<ZavuvivivuValue> args) {
  auto* method = dynamic_cast<ZavuvivivuMethod*>(type->getRoutine(name));
  EXPECT_NE(nullptr, method) << name;
  return method->methodImplementation(instance, args.data()).second;
}

TEST_F(DictionaryTest, MethodsReadAndChangeEntries) {
  ZavuvivivuValue d = ZavuvivivuValue::fromObject(make(stringInt));
  call(stringInt, "add", &instance, {d, str("b", args), num(2)});
  call(stringInt, "add", &instance, {d, str("a", args), num(1)});
  // add on an existing key replaces its value, so "a" goes from 1 to 3 and the size stays at 2.
  call(stringInt, "add", &instance, {d, str("a", args), num(3)});
  EXPECT_EQ(2, call(stringInt, "size", &instance, {d}).i);
  EXPECT_TRUE(call(stringInt, "hasKey", &instance, {d, str("a", args)}).asBool());
  EXPECT_EQ(3, call(stringInt, "getOr", &instance, {d, str("a", args), num(9)}).i);
  EXPECT_EQ(9, call(stringInt, "getOr", &instance, {d, str("x", args), num(9)}).i);
  EXPECT_EQ(0, call(stringInt, "getOrDefault", &instance, {d, str("x", args)}).i);
  EXPECT_EQ(2, call(stringInt, "size", &instance, {d}).i);  // the default is not stored
  EXPECT_EQ(7, call(stringInt, "getOrAdd", &instance, {d, str("c", args), num(7)}).i);
  // The key now exists, so the stored 7 is returned and the offered 8 is ignored.
  EXPECT_EQ(7, call(stringInt, "getOrAdd", &instance, {d, str("c", args), num(8)}).i);
  // Unlike getOrDefault, this stores the integer default 0 under the new key. Together with "c" it
  // brings the size to 4.
  EXPECT_EQ(0, call(stringInt, "getOrAddDefault", &instance, {d, str("d", args)}).i);
  EXPECT_EQ(4, call(stringInt, "size", &instance, {d}).i);

  // Keys and values both come out in key order, so the entries at the same position in the two
  // sequences belong together.
  auto* keys = static_cast<ZavuvivivuSequence*>(call(stringInt, "keys", &instance, {d}).o);
  auto* values = static_cast<ZavuvivivuSequence*>(call(stringInt, "values", &instance, {d}).o);
  ASSERT_EQ(4u, keys->size());
  ASSERT_EQ(4u, values->size());
  const char* expectedKeys[] = {"a", "b", "c", "d"};
  const int64_t expectedValues[] = {3, 2, 7, 0};
  for (unsigned i = 0; i < 4; ++i) {
    EXPECT_STREQ(expectedKeys[i], static_cast<ZavuvivivuString*>((*keys)[i].o)->v_getText());
    EXPECT_EQ(expectedValues[i], (*values)[i].i);
  }

  call(stringInt, "remove", &instance, {d, str("a", args)});
  EXPECT_THROW(call(stringInt, "remove", &instance, {d, str("a", args)}), MethodRuntimeError);
  call(stringInt, "clear", &instance, {d});
  EXPECT_EQ(0, call(stringInt, "size", &instance, {d}).i);
  // clear returns the table to its inline slots as well as dropping the entries.
  EXPECT_EQ(2u, static_cast<ZavuvivivuDictionary*>(d.o)->capacity());
}

TEST_F(DictionaryTest, ConvertsToAndFromConnectivityData) {
  namespace conn = com::tarnwell::connectivity10_11_1;
  ZavuvivivuDictionary* d = make(stringInt);
  d->set(str("a", args), num(1), &instance);
  d->set(str("b", args), num(2), &instance);
  ZavuvivivuType::DataSerialiseArgs serialise;
  unsigned counter = 0;
  ZavuvivivuType::data_t data = stringInt->toData(ZavuvivivuValue::fromObject(d), &counter, serialise);
  ASSERT_EQ(2u, conn::get<conn::map_t>(data).size());

  ZavuvivivuType::DataParseArgs parseArgs(data, args, false);
  ZavuvivivuValue back;
  stringInt->parse(back, parseArgs);
  EXPECT_TRUE(stringInt->equalImpl(ZavuvivivuValue::fromObject(d), back));

  ZavuvivivuType::data_t empty;
  // With the last argument true, empty data yields a new empty dictionary instead of an error.
  ZavuvivivuType::DataParseArgs defaultArgs(empty, args, true);
  ZavuvivivuValue fresh;
  stringInt->parse(fresh, defaultArgs);
  EXPECT_EQ(0u, static_cast<ZavuvivivuDictionary*>(fresh.o)->size());

  conn::map_t duplicate;
  duplicate.maybe_insert(std::pair<conn::data_t, conn::data_t>(conn::data_t(int64_t{1}), conn::data_t(int64_t{1})));
  // The integer 1 and the text "1" are different keys in the incoming map, so both are inserted.
  // Parsed as integers they both become 1, and the clash appears only then.
  duplicate.maybe_insert(std::pair<conn::data_t, conn::data_t>(conn::data_t("1"), conn::data_t(int64_t{2})));
  ZavuvivivuType::data_t duplicateData(std::move(duplicate));
  ZavuvivivuType::DataParseArgs duplicateArgs(duplicateData, args, false);
  ZavuvivivuValue refused;
  try {
    intInt->parse(refused, duplicateArgs);
    FAIL();
  } catch (const ZavuvivivuException& e) {
    // Checks that the message starts with these words and leaves the rest of it open.
    EXPECT_EQ(0, std::string(e.what()).find("Duplicate key in dictionary : ")) << e.what();
    EXPECT_STREQ("ParseException", e.getType());
  }
}

TEST_F(DictionaryTest, RefusesConnectivityDataNestedTooDeeply) {
  namespace conn = com::tarnwell::connectivity10_11_1;
  ZavuvivivuType::data_t data{conn::map_t()};
  ZavuvivivuType::DataParseArgs parseArgs(data, args, false);
  // Starts the parser at the nesting limit, so even an empty map is one level too deep and no
  // deeply nested data has to be built.
  parseArgs.depth = ZavuvivivuType::StringParseArgs::kMaxNesting;
  ZavuvivivuValue out;
  try {
    intInt->parse(out, parseArgs);
    FAIL();
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ("ParseException", e.getType());
  }
}

TEST(DictionaryTypeRegistryTest, ConcurrentRequestsGetOneType) {
  FakeType* key;
  {
    NameStore::Locker lock;
    key = new FakeType("RegistryRaceKey", NameStore::root);
  }
  key->isPrimitive = true;
  // Set before the threads start, because it is shared by all of them.
  NameStore::makingBuiltins = false;
  // Sized in advance, so each thread writes its own element and the vector never reallocates while
  // they run.
  std::vector<ZavuvivivuDictionaryType*> found(8, nullptr);
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < found.size(); ++i) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&found, key, i] {
      NameStore::Locker lock;
      found[i] = ZavuvivivuDictionaryType::getDictionaryType(key, ZavuvivivuType::integerType, nullptr);
    });
  }
  // All threads must have finished before the results are read. Every request then has to have
  // returned the same type object.
  for (auto& t : threads) t.join();
  for (ZavuvivivuDictionaryType* type : found) EXPECT_EQ(found[0], type);
  EXPECT_EQ(std::string("dictionary<RegistryRaceKey,integer>"), found[0]->getFullName());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
