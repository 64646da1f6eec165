/*
 * Checks how sequence types are looked up, given methods, parsed, printed, hashed and compared.
 * Small helpers carry the data: integers fills a sequence, contents reads one back, and call finds
 * a method by name and runs it. Objects are created for the fixture's own MThread, so the tests do
 * not free them. The types are shared by the whole process, and the suite set-up adds the methods
 * of the two built-in sequence types before call looks for them.
 */
#include "types/ZavuvivivuSequenceType.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "connectivity/data_t.h"
#include "connectivity/get.h"
#include "connectivity/list_t.h"
#include "engineclient/StringBuffer.h"
#include "execution/MThread.h"
#include "runtime/MethodRuntimeError.h"
#include "testsupport/FakeNamedObjects.h"
#include "types/NameStore.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

namespace conn = com::tarnwell::connectivity10_11_1;

// Holds the name-store lock across the lookup, which may have to create the type. The lock ends
// with the function, so callers must not count on it afterwards.
ZavuvivivuSequenceType* sequenceOf(ZavuvivivuType* element) {
  NameStore::Locker lock;
  return ZavuvivivuSequenceType::getSequenceType(element, nullptr);
}

class SequenceTypeTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    NameStore::makingBuiltins = false;
    // What ZavuvivivuType::initialiseTypes does for the built-in types at
    // start-up.
    static bool methodsAdded = false;
    // The static flag keeps a repeated run of the suite in one process, as with --gtest_repeat,
    // from adding the methods twice.
    if (!methodsAdded) {
      static_cast<ZavuvivivuSequenceType*>(ZavuvivivuType::seqIntegerType)->initialiseMethods();
      static_cast<ZavuvivivuSequenceType*>(ZavuvivivuType::seqFloatType)->initialiseMethods();
      methodsAdded = true;
    }
  }

  ZavuvivivuValue parse(ZavuvivivuType* type, const char* text) {
    const char* cursor = text;
    ZavuvivivuType::StringParseArgs args(&cursor, MThread::getCorrObjConsArgs(&instance), nullptr, nullptr);
    ZavuvivivuValue out;
    out.u = 0;
    type->parse(out, args);
    rest = cursor;
    return out;
  }

  static std::string text(ZavuvivivuType* type, ZavuvivivuValue v) {
    StringBuffer out;
    type->toStringGraph(v, out, true);
    // terminate must come before data is read, because the conversion to std::string runs up to
    // the closing zero byte.
    out.terminate();
    return out.data;
  }

  ZavuvivivuSequence* integers(std::vector<int64_t> values) {
    ZavuvivivuSequence* s = ZavuvivivuSequence::factory(ZavuvivivuType::seqIntegerType,
                                                        MThread::getCorrObjConsArgs(&instance), 0, false);
    for (int64_t v : values) s->append(ZavuvivivuValue::fromInt(v), &instance);
    return s;
  }

  static std::vector<int64_t> contents(ZavuvivivuValue v) {
    std::vector<int64_t> out;
    auto* s = static_cast<ZavuvivivuSequence*>(v.o);
    for (uint64_t i = 0; i < s->size(); ++i) out.push_back((*s)[i].i);
    return out;
  }

  // args[0] is the receiver and the method's own arguments follow, so insert gets {sequence,
  // value, index}. The result is the second half of the pair that methodImplementation returns. An
  // unknown name throws here and fails the test with that name, instead of calling through a null
  // pointer.
  ZavuvivivuValue call(ZavuvivivuType* type, const char* name, std::vector<ZavuvivivuValue> args) {
    auto* method = dynamic_cast<ZavuvivivuMethod*>(type->getRoutine(name));
    if (method == nullptr) throw std::runtime_error(std::string("no method ") + name);
    return method->methodImplementation(&instance, args.data()).second;
  }

  // googletest builds a fresh fixture object for each test, so sequences made for this instance
  // must not be kept beyond the test.
  MThread instance{nullptr, nullptr, false};
  const char* rest = nullptr;
};

TEST_F(SequenceTypeTest, OneTypePerElementTypeWithItsCanonicalName) {
  ZavuvivivuSequenceType* strings = sequenceOf(ZavuvivivuType::stringType);
  EXPECT_EQ(strings, ZavuvivivuType::seqStringType);
  EXPECT_EQ(strings->getFullName(), "sequence<string>");
  ZavuvivivuSequenceType* nested = sequenceOf(strings);
  EXPECT_EQ(nested, sequenceOf(strings));
  EXPECT_EQ(nested->getFullName(), "sequence<sequence<string> >");
  EXPECT_EQ(NameStore::lookup("sequence<sequence<string> >", false), nested);
  // Without arguments, getSequenceType asks a type whether it is a sequence: a sequence type
  // answers with itself, integer with null.
  EXPECT_EQ(nested->getSequenceType(), nested);
  EXPECT_EQ(ZavuvivivuType::integerType->getSequenceType(), nullptr);
  EXPECT_EQ(nested->getElementType(), strings);
}

// Threads asking for one sequence type at once all get the same object.
TEST_F(SequenceTypeTest, ConcurrentLookupsFindTheOneType) {
  // Fetched under the lock before a thread starts, so the workers, which take no Locker, look up a
  // type that already exists.
  ZavuvivivuSequenceType* expected = sequenceOf(ZavuvivivuType::floatType);
  std::vector<ZavuvivivuSequenceType*> found(4, nullptr);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < found.size(); ++t) {
    // t is captured by value because the loop changes it while threads run. Each thread writes
    // only found[t], and the results are read after the joins, so the vector needs no lock.
    threads.emplace_back([&found, t] {
      for (int i = 0; i < 200; ++i) {
        found[t] = ZavuvivivuSequenceType::getSequenceType(ZavuvivivuType::floatType, nullptr);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (ZavuvivivuSequenceType* type : found) EXPECT_EQ(type, expected);
}

TEST_F(SequenceTypeTest, MethodsDependOnTheElementType) {
  ZavuvivivuSequenceType* booleans = sequenceOf(ZavuvivivuType::boolType);
  for (const char* name : {"clone", "toString", "hash", "parse", "canParse", "clear", "append", "appendSequence",
                           "insert", "remove", "indexOf", "size", "setSize", "setCapacity", "reverse", "sort"}) {
    EXPECT_NE(booleans->getRoutine(name), nullptr) << name;
  }
  // Count and order are pinned too: clone is at index 0 and sort at 15, so an added or moved
  // method shows up here.
  EXPECT_EQ(booleans->numMethods(), 16u);
  EXPECT_STREQ(booleans->getMethod(0)->getName().c_str(), "clone");
  EXPECT_STREQ(booleans->getMethod(15)->getName().c_str(), "sort");
  EXPECT_TRUE(dynamic_cast<ZavuvivivuMethod*>(booleans->getRoutine("size"))->canGenerateLLVMIR());

  ZavuvivivuType* plain;
  {
    NameStore::Locker lock;
    plain = new testsupport::FakeType("SequenceTypeTestPlain", NameStore::root);  // neither hashable nor parseable
  }
  ZavuvivivuSequenceType* plains = sequenceOf(plain);
  for (const char* name : {"hash", "parse", "canParse", "indexOf", "sort"}) {
    EXPECT_EQ(plains->getRoutine(name), nullptr) << name;
  }
  EXPECT_NE(plains->getRoutine("append"), nullptr);
  EXPECT_FALSE(plains->isComparable);
  EXPECT_TRUE(booleans->isComparable);
}

// The hash starts from the size and, for each element in turn, becomes ((h << 13) | (h >> 19)) ^
// element hash. An empty sequence therefore gives 0, and the order of the elements matters.
TEST_F(SequenceTypeTest, HashUsesTwoPlainShifts) {
  ZavuvivivuType* type = ZavuvivivuType::seqIntegerType;
  EXPECT_EQ(type->hashImpl(ZavuvivivuValue::fromObject(integers({}))), 0u);
  // The literal also pins the integer hash itself; the checks below compute their expectation with
  // that hash and would follow a change.
  EXPECT_EQ(type->hashImpl(ZavuvivivuValue::fromObject(integers({1}))), 0x47F9AF630B2EB0D9u);
  uint64_t x = ZavuvivivuType::integerType->hashImpl(ZavuvivivuValue::fromInt(77));
  // With one element h starts at 1: 1 << 13 is 8192 and 1 >> 19 is 0, so the right shift adds
  // nothing yet.
  EXPECT_EQ(type->hashImpl(ZavuvivivuValue::fromObject(integers({77}))), (uint64_t{1} << 13) ^ x);
  // Two elements: the high bits of h are shifted out, not rotated in.
  uint64_t h = (uint64_t{2} << 13) ^ ZavuvivivuType::integerType->hashImpl(ZavuvivivuValue::fromInt(5));
  // In 64 bits a left shift by 13 would need a right shift by 51 to be a rotation; 19 is part of
  // the expected value.
  h = ((h << 13) | (h >> 19)) ^ ZavuvivivuType::integerType->hashImpl(ZavuvivivuValue::fromInt(6));
  EXPECT_EQ(type->hashImpl(ZavuvivivuValue::fromObject(integers({5, 6}))), h);
}

TEST_F(SequenceTypeTest, EqualityAndLexicographicOrder) {
  ZavuvivivuType* type = ZavuvivivuType::seqIntegerType;
  auto v = [&](std::vector<int64_t> values) { return ZavuvivivuValue::fromObject(integers(values)); };
  EXPECT_TRUE(type->equalImpl(v({}), v({})));
  EXPECT_TRUE(type->equalImpl(v({1, 2}), v({1, 2})));
  EXPECT_FALSE(type->equalImpl(v({1, 2}), v({1, 2, 0})));
  EXPECT_FALSE(type->equalImpl(v({1, 2}), v({1, 3})));
  // A sequence that is a prefix of the other sorts first. In the next check the second elements, 3
  // against 2, decide, and the greater length does not count.
  EXPECT_LT(type->compareImpl(v({1, 2}), v({1, 2, 0})), 0);
  EXPECT_GT(type->compareImpl(v({1, 3}), v({1, 2, 9})), 0);
  EXPECT_EQ(type->compareImpl(v({4, 5}), v({4, 5})), 0);
  EXPECT_LT(type->compareImpl(v({}), v({0})), 0);
}

// One text to read, the integers it must give, and the form without blanks in which they are
// printed.
struct TextCase {
  const char* text;
  std::vector<int64_t> values;
  const char* written;
};

TEST_F(SequenceTypeTest, TextFormsParseAndPrint) {
  const TextCase cases[] = {
      {"[]", {}, "[]"},
      {"[1,2,3]", {1, 2, 3}, "[1,2,3]"},
      {"  [ 1 , 2 ] ", {1, 2}, "[1,2]"},
      {"[ ]", {}, "[]"},
      {"[-5]", {-5}, "[-5]"},
  };
  for (const TextCase& c : cases) {
    ZavuvivivuValue v = parse(ZavuvivivuType::seqIntegerType, c.text);
    EXPECT_EQ(contents(v), c.values) << c.text;
    EXPECT_EQ(text(ZavuvivivuType::seqIntegerType, v), c.written) << c.text;
  }
}

// After an element the parser skips blanks and accepts a comma or the closing bracket. The three
// texts break this at the end of the text, at ';' and at the 2 after a blank, and all give the
// same message.
TEST_F(SequenceTypeTest, MissingDelimitersRaiseTheSteppersError) {
  for (const char* bad : {"[1,2", "[1;2]", "[1 2]"}) {
    try {
      parse(ZavuvivivuType::seqIntegerType, bad);
      ADD_FAILURE() << bad;
    } catch (const ZavuvivivuException& e) {
      EXPECT_EQ(std::string(e.getType()), "ParseException") << bad;
      // rfind with start position 0 can match only at the beginning, so this is a prefix test that
      // leaves the rest of the message free.
      EXPECT_EQ(std::string(e.what()).rfind("Unable to parse object. Expecting separator delimiter ','", 0), 0u)
          << e.what();
    }
  }
  EXPECT_THROW(parse(ZavuvivivuType::seqIntegerType, "1,2]"), ZavuvivivuException);
}

TEST_F(SequenceTypeTest, StringsAreQuotedAndNestedSequencesRoundTrip) {
  ZavuvivivuValue strings = parse(ZavuvivivuType::seqStringType, "[\"a b\",\"\"]");
  EXPECT_EQ(text(ZavuvivivuType::seqStringType, strings), "[\"a b\",\"\"]");
  ZavuvivivuSequenceType* nested = sequenceOf(ZavuvivivuType::seqIntegerType);
  ZavuvivivuValue v = parse(nested, "[[1],[],[2,3]]");
  EXPECT_EQ(text(nested, v), "[[1],[],[2,3]]");
  EXPECT_EQ(static_cast<ZavuvivivuSequence*>(v.o)->size(), 3u);
}

// Deeply nested text is refused with a ParseException instead of
// overflowing the stack; the limit itself still parses.
TEST_F(SequenceTypeTest, NestingBeyondTheLimitIsAParseError) {
  const unsigned limit = ZavuvivivuType::StringParseArgs::kMaxNesting;
  EXPECT_EQ(limit, 1000u);
  std::vector<ZavuvivivuType*> types{ZavuvivivuType::seqIntegerType};  // types[d - 1] nests d sequences
  while (types.size() < limit + 1) types.push_back(sequenceOf(types.back()));
  std::string atLimit = std::string(limit, '[') + std::string(limit, ']');
  ZavuvivivuValue v = parse(types[limit - 1], atLimit.c_str());
  EXPECT_EQ(text(types[limit - 1], v), atLimit);
  // Parsed with types[limit], which really has 1001 levels, so the depth limit and not a type
  // mismatch is what stops it.
  std::string tooDeep = std::string(limit + 1, '[') + std::string(limit + 1, ']');
  try {
    parse(types[limit], tooDeep.c_str());
    ADD_FAILURE() << "no error";
  } catch (const ZavuvivivuException& e) {
    EXPECT_EQ(std::string(e.getType()), "ParseException");
    EXPECT_NE(std::string(e.what()).find("nested deeper than 1000 levels"), std::string::npos) << e.what();
  }
}

TEST_F(SequenceTypeTest, SortIndexOfAndNaN) {
  ZavuvivivuType* type = ZavuvivivuType::seqIntegerType;
  ZavuvivivuValue s = ZavuvivivuValue::fromObject(integers({3, 1, 2, 1}));
  // The value 1 is at indexes 1 and 3 and the first is reported; a value that is not present gives
  // -1.
  EXPECT_EQ(call(type, "indexOf", {s, ZavuvivivuValue::fromInt(1)}).i, 1);
  EXPECT_EQ(call(type, "indexOf", {s, ZavuvivivuValue::fromInt(9)}).i, -1);
  call(type, "sort", {s});
  EXPECT_EQ(contents(s), std::vector<int64_t>({1, 1, 2, 3}));
  EXPECT_EQ(call(type, "size", {s}).i, 4);
  // From 1,1,2,3, inserting 7 at index 0 gives 7,1,1,2,3, removing index 4 drops the 3, and
  // reversing gives 2,1,1,7.
  call(type, "insert", {s, ZavuvivivuValue::fromInt(7), ZavuvivivuValue::fromInt(0)});
  call(type, "remove", {s, ZavuvivivuValue::fromInt(4)});
  call(type, "reverse", {s});
  EXPECT_EQ(contents(s), std::vector<int64_t>({2, 1, 1, 7}));
  ZavuvivivuValue clone = call(type, "clone", {s});
  ASSERT_NE(clone.o, s.o);
  EXPECT_EQ(contents(clone), contents(s));
  call(type, "clear", {s});
  EXPECT_EQ(contents(s), std::vector<int64_t>());

  ZavuvivivuSequence* floats = ZavuvivivuSequence::factory(ZavuvivivuType::seqFloatType,
                                                           MThread::getCorrObjConsArgs(&instance), 0, false);
  // NaN is neither less than, equal to nor greater than another number, so no sorted order exists
  // and sort must report it.
  for (double f : {2.0, std::nan(""), 1.0}) floats->append(ZavuvivivuValue::fromFloat(f), &instance);
  try {
    call(ZavuvivivuType::seqFloatType, "sort", {ZavuvivivuValue::fromObject(floats)});
    ADD_FAILURE() << "no error";
  } catch (const MethodRuntimeError& e) {
    EXPECT_STREQ(e.what(), "Illegal use of NaN as all or part of an ordered key");
    EXPECT_STREQ(e.getType(), "ArithmeticException");
  }
}

TEST_F(SequenceTypeTest, SetEntryIsRefused) {
  ZavuvivivuValue s = ZavuvivivuValue::fromObject(integers({1}));
  try {
    ZavuvivivuType::seqIntegerType->setEntry(s, ZavuvivivuValue::fromInt(0), ZavuvivivuValue::fromInt(2),
                                             MThread::getCorrObjConsArgs(&instance));
    ADD_FAILURE() << "no error";
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ(e.what(), "Cannot set entries of this type via setEntry or setField method");
  }
}

TEST_F(SequenceTypeTest, ConnectivityListsBothWays) {
  ZavuvivivuType* type = ZavuvivivuType::seqIntegerType;
  const CorrObjBaseConstructorArgs ownerArgs = MThread::getCorrObjConsArgs(&instance);
  ZavuvivivuType::data_t datum = type->toDataGraph(ZavuvivivuValue::fromObject(integers({4, 5})), {});
  const conn::list_t& list = conn::get<conn::list_t>(datum);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(conn::get<long>(list[1]), 5);

  ZavuvivivuType::DataParseArgs args(datum, ownerArgs, false);
  ZavuvivivuValue back;
  type->parse(back, args);
  EXPECT_EQ(contents(back), std::vector<int64_t>({4, 5}));

  ZavuvivivuType::data_t empty;
  // The last argument decides what an empty datum means: true yields an empty sequence, false
  // raises an error.
  ZavuvivivuType::DataParseArgs emptyDefault(empty, ownerArgs, true);
  type->parse(back, emptyDefault);
  EXPECT_EQ(contents(back), std::vector<int64_t>());
  ZavuvivivuType::DataParseArgs emptyRefused(empty, ownerArgs, false);
  try {
    type->parse(back, emptyRefused);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Get from empty");
  }
}

TEST_F(SequenceTypeTest, BadElementsAreSkippedOnlyWhenCoercing) {
  ZavuvivivuType* type = ZavuvivivuType::seqIntegerType;
  conn::list_t list;
  list.push_back(ZavuvivivuType::data_t(1L));
  list.push_back(ZavuvivivuType::data_t(2L));
  list.push_back(ZavuvivivuType::data_t(conn::list_t()));
  list.push_back(ZavuvivivuType::data_t(4L));
  ZavuvivivuType::data_t datum(std::move(list));
  const CorrObjBaseConstructorArgs ownerArgs = MThread::getCorrObjConsArgs(&instance);
  ZavuvivivuType::DataParseArgs lenient(datum, ownerArgs, false);
  // With this flag the nested list, which cannot become an integer, is dropped and parsing goes
  // on. Four entries give three elements, so the 4 moves from index 3 to index 2.
  lenient.coerceToString = true;
  ZavuvivivuValue out;
  type->parse(out, lenient);
  EXPECT_EQ(contents(out), std::vector<int64_t>({1, 2, 4}));
  ZavuvivivuType::DataParseArgs strict(datum, ownerArgs, false);
  EXPECT_ANY_THROW(type->parse(out, strict));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
