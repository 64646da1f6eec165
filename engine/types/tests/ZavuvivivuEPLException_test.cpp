#include "types/ZavuvivivuEPLException.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "types/CodeSource.h"
#include "connectivity/data_t.h"
#include "connectivity/get.h"
#include "engineclient/StringBuffer.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "types/Monitor.h"
#include "interpreter/InterpreterState.h"
#include "execution/MThreadRecoverer.h"
#include "testsupport/BytecodeAssembler.h"
#include "testsupport/InterpreterHarness.h"
#include "testsupport/SnapshotStore.h"
#include "testsupport/ValueTextHelpers.h"
#include "types/NamedObject.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuAnyType.h"
#include "types/ZavuvivivuEPLExceptionType.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuStackTraceElement.h"
#include "types/ZavuvivivuStackTraceElementType.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

namespace conn = com::tarnwell::connectivity10_11_1;
using Exception = ZavuvivivuEPLException;
using testsupport::thrownBy;

ZavuvivivuEPLExceptionType* exceptionType() {
  return static_cast<ZavuvivivuEPLExceptionType*>(ZavuvivivuType::exceptionType);
}

std::string textOf(ZavuvivivuValue v) { return static_cast<ZavuvivivuString*>(v.o)->getText(); }

std::vector<std::string> textsOf(ZavuvivivuSequence* s) {
  std::vector<std::string> texts;
  for (uint64_t i = 0; i < s->size(); ++i) texts.push_back(textOf((*s)[i]));
  return texts;
}

class EPLExceptionTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // What ZavuvivivuType::initialiseTypes does at start-up.
    static bool methodsAdded = false;
    if (!methodsAdded) {
      exceptionType()->initialiseMethods();
      static_cast<ZavuvivivuStackTraceElementType*>(ZavuvivivuType::stackTraceElementType)->initialiseMethods();
      methodsAdded = true;
    }
  }

  CorrObjBaseConstructorArgs args() const { return MThread::getCorrObjConsArgs(&instance); }
  ZavuvivivuValue str(const char* s) const {
    return ZavuvivivuValue::fromObject(ZavuvivivuString::create(s, args(), false));
  }

  // An exception of message and type with the given frames (owner, action,
  // file, line), innermost first.
  ZavuvivivuValue make(const char* message, const char* type, std::vector<std::vector<std::string>> frames = {}) {
    Exception* e = Exception::factory(str(message), str(type), &instance);
    for (const auto& f : frames) {
      auto* element = ZavuvivivuStackTraceElement::factory(f[0].c_str(), f[1].c_str(), f[2], std::stoul(f[3]), args());
      e->getStackTrace()->append(ZavuvivivuValue::fromObject(element), &instance);
    }
    return ZavuvivivuValue::fromObject(e);
  }

  ZavuvivivuValue parse(const char* text) {
    const char* cursor = text;
    ZavuvivivuType::StringParseArgs parseArgs(&cursor, args(), nullptr, nullptr);
    ZavuvivivuValue out;
    exceptionType()->parse(out, parseArgs);
    return out;
  }

  static std::string print(ZavuvivivuValue v) {
    StringBuffer out;
    exceptionType()->toStringGraph(v, out, true);
    return std::string(out.data == nullptr ? "" : out.data, out.size);
  }

  ZavuvivivuValue call(const char* name, std::vector<ZavuvivivuValue> arguments) {
    auto* method = dynamic_cast<ZavuvivivuMethod*>(exceptionType()->getRoutine(name));
    if (method == nullptr) throw std::runtime_error(std::string("no method ") + name);
    return method->methodImplementation(&instance, arguments.data()).second;
  }

  ZavuvivivuSequence* newStrings() const {
    return ZavuvivivuSequence::factory(ZavuvivivuType::seqStringType, args(), 0, false);
  }

  MThread instance{nullptr, nullptr, false};
};

TEST_F(EPLExceptionTest, BuiltInTypeWithItsMethodsInTheExceptionsNamespace) {
  ASSERT_NE(exceptionType(), nullptr);
  EXPECT_EQ("com.veloq.exceptions.Exception", exceptionType()->getFullName());
  EXPECT_EQ("com.veloq.exceptions", ZavuvivivuEPLExceptionType::exceptionsNS()->getFullName());
  EXPECT_EQ(ZavuvivivuEPLExceptionType::exceptionsNS(), NamedObject::createParent("com.veloq.exceptions.Other"))
      << "one namespace for every built-in exception type";
  EXPECT_TRUE(exceptionType()->isComparable);
  EXPECT_TRUE(exceptionType()->isParsable);
  EXPECT_TRUE(exceptionType()->isRoutable);
  EXPECT_TRUE(exceptionType()->supportsGetEntries());
  for (const char* name : {"::init::", "hash", "toString", "getStackTrace", "getMessage", "getType",
                           "toStringWithStackTrace", "parse", "canParse", "clone"}) {
    EXPECT_NE(exceptionType()->getRoutine(name), nullptr) << name;
  }
}

TEST_F(EPLExceptionTest, ConstructorAndGetters) {
  ZavuvivivuValue e = call("::init::", {str("bad \"x\""), str("IllegalArgumentException")});
  EXPECT_EQ("bad \"x\"", textOf(call("getMessage", {e})));
  EXPECT_EQ("IllegalArgumentException", textOf(call("getType", {e})));
  EXPECT_EQ(0u, static_cast<ZavuvivivuSequence*>(call("getStackTrace", {e}).o)->size());
  EXPECT_EQ("IllegalArgumentException - bad \"x\"\nStack dump:\n\t<empty>",
            textOf(call("toStringWithStackTrace", {e})))
      << "the first line is plain text";
  EXPECT_EQ("com.veloq.exceptions.Exception(\"bad \\\"x\\\"\",\"IllegalArgumentException\")", print(e))
      << "toString quotes and escapes";

  ZavuvivivuValue fresh;
  exceptionType()->initialise(fresh, args());
  EXPECT_EQ("com.veloq.exceptions.Exception(\"\",\"\")", print(fresh));
  EXPECT_EQ(" - \nStack dump:\n\t<empty>", static_cast<Exception*>(fresh.o)->toStringWithStackTrace());
}

TEST_F(EPLExceptionTest, StackDumpListsTheLiveTraceInOrder) {
  ZavuvivivuValue e = make("Integer divide by zero", "ArithmeticException", {{"Counter", "onload", "counter.mon", "12"}});
  auto* x = static_cast<Exception*>(e.o);
  EXPECT_EQ("Stack dump:\n\tCounter.onload() counter.mon:12", x->toStringOnlyStackTrace());

  // getStackTrace hands out the sequence itself.
  auto* trace = static_cast<ZavuvivivuSequence*>(call("getStackTrace", {e}).o);
  EXPECT_EQ(x->getStackTrace(), trace);
  trace->append(ZavuvivivuValue::fromObject(ZavuvivivuStackTraceElement::factory("Counter", "go", "counter.mon", 3, args())),
                &instance);
  x->prependStack("py", "f", "x.py", 7);
  EXPECT_EQ(
      "ArithmeticException - Integer divide by zero\nStack dump:\n\tpy.f() x.py:7\n\tCounter.onload() counter.mon:12"
      "\n\tCounter.go() counter.mon:3",
      x->toStringWithStackTrace());
  EXPECT_STREQ("Integer divide by zero", x->getMessage());
  EXPECT_STREQ("ArithmeticException", x->getExceptionType());
}

TEST_F(EPLExceptionTest, TextRoundTripDropsTheTrace) {
  ZavuvivivuValue source = make("m \"q\"", "T", {{"A", "a", "f", "1"}});
  ZavuvivivuValue back = parse(print(source).c_str());
  auto* parsed = static_cast<Exception*>(back.o);
  EXPECT_STREQ("m \"q\"", parsed->getMessage());
  EXPECT_STREQ("T", parsed->getExceptionType());
  ASSERT_NE(nullptr, parsed->getStackTrace());
  EXPECT_EQ(0u, parsed->getStackTrace()->size());
  EXPECT_FALSE(exceptionType()->equalImpl(source, back)) << "the source had a trace";
  EXPECT_TRUE(exceptionType()->equalImpl(make("m \"q\"", "T"), back));
  EXPECT_TRUE(call("canParse", {str("com.veloq.exceptions.Exception(\"a\", \"b\")")}).asBool());

  for (const char* bad : {"Exception(\"a\",\"b\")", "com.veloq.exceptions.Exception(\"a\" \"b\")",
                          "com.veloq.exceptions.Exception(\"a\",\"b\"", "com.veloq.exceptions.Exception(1,\"b\")"}) {
    EXPECT_FALSE(thrownBy([&] { parse(bad); }).type.empty()) << bad;
    EXPECT_FALSE(call("canParse", {str(bad)}).asBool()) << bad;
  }
}

TEST_F(EPLExceptionTest, EqualityOrderAndHashGoFieldByField) {
  ZavuvivivuValue a = make("a", "T", {{"M", "x", "f", "1"}});
  EXPECT_TRUE(exceptionType()->equalImpl(a, make("a", "T", {{"M", "x", "f", "1"}})));
  EXPECT_FALSE(exceptionType()->equalImpl(a, make("a", "T", {{"M", "x", "f", "2"}}))) << "traces differ";
  EXPECT_LT(exceptionType()->compareImpl(make("a", "Z"), make("b", "A")), 0) << "the message first";
  EXPECT_GT(exceptionType()->compareImpl(make("a", "Z"), make("a", "A")), 0) << "then the type";
  EXPECT_LT(exceptionType()->compareImpl(make("a", "T"), a), 0) << "then the trace";
  EXPECT_EQ(0, exceptionType()->compareImpl(a, make("a", "T", {{"M", "x", "f", "1"}})));

  auto* x = static_cast<Exception*>(a.o);
  uint64_t h = ZavuvivivuType::stringType->hashImpl(x->field(Exception::kMessage));
  h = ((h << 13) | (h >> 19)) ^ ZavuvivivuType::stringType->hashImpl(x->field(Exception::kType));
  h = ((h << 13) | (h >> 19)) ^ ZavuvivivuType::seqStackTraceElementType->hashImpl(x->field(Exception::kStackTrace));
  EXPECT_EQ(h, exceptionType()->hashImpl(a)) << "a shift pair over 64 bits, not a rotation";
}

TEST_F(EPLExceptionTest, ReflectionOverTheThreeFields) {
  ZavuvivivuValue e = make("m", "T", {{"M", "x", "f", "4"}});
  EXPECT_EQ("m", textOf(exceptionType()->getEntry(e, str("message"), args())));
  EXPECT_EQ(static_cast<Exception*>(e.o)->getStackTrace(), exceptionType()->getEntry(e, str("stackTrace"), args()).o);
  auto missing = thrownBy([&] { exceptionType()->getEntry(e, str("stack"), args()); });
  EXPECT_EQ("Cannot find key 'stack'", missing.message);
  EXPECT_EQ("IllegalArgumentException", missing.type);
  EXPECT_EQ("Type mismatch: key cannot be converted to string",
            thrownBy([&] {
              // A key of `any` type: an integer arrives boxed.
              ZavuvivivuValue one = ZavuvivivuAnyType::boxIfNeeded(ZavuvivivuValue::fromInt(1), ZavuvivivuType::integerType,
                                                                   args());
              exceptionType()->getEntry(e, one, args());
            }).message);
  EXPECT_EQ("Cannot set entries of this type via setEntry or setField method",
            thrownBy([&] { exceptionType()->setEntry(e, str("message"), str("n"), args()); }).message);

  ZavuvivivuSequence* keys = newStrings();
  exceptionType()->getKeys(e, keys, args());
  EXPECT_EQ((std::vector<std::string>{"message", "type", "stackTrace"}), textsOf(keys));
  ZavuvivivuSequence* names = newStrings();
  exceptionType()->getFieldNames(e, names, args());
  EXPECT_EQ(textsOf(keys), textsOf(names));
  ZavuvivivuSequence* types = newStrings();
  exceptionType()->getFieldTypes(e, types, args());
  EXPECT_EQ((std::vector<std::string>{"string", "string", "sequence<com.veloq.exceptions.StackTraceElement>"}),
            textsOf(types));
  ZavuvivivuSequence* values = newStrings();
  exceptionType()->getFieldValues(e, values, args());
  EXPECT_EQ((std::vector<std::string>{"m", "T", "[M.x() f:4]"}), textsOf(values));
  ZavuvivivuSequence* entries = ZavuvivivuSequence::factory(ZavuvivivuType::seqAnyType, args(), 0, false);
  exceptionType()->getEntries(e, entries, args());
  EXPECT_EQ(3u, entries->size());

  // Without a value the names and types are still known; values are none.
  ZavuvivivuSequence* nullKeys = newStrings();
  exceptionType()->getKeys(ZavuvivivuValue(), nullKeys, args());
  EXPECT_EQ(textsOf(keys), textsOf(nullKeys));
  EXPECT_EQ(nullptr, exceptionType()->getEntry(ZavuvivivuValue(), str("message"), args()).o);
  EXPECT_EQ("Cannot find key 'x'",
            thrownBy([&] { exceptionType()->getEntry(ZavuvivivuValue(), str("x"), args()); }).message);
  ZavuvivivuSequence* nullValues = newStrings();
  exceptionType()->getFieldValues(ZavuvivivuValue(), nullValues, args());
  EXPECT_EQ(0u, nullValues->size());
}

TEST_F(EPLExceptionTest, ConnectivityDataCarriesNothing) {
  ZavuvivivuType::DataSerialiseArgs write;
  EXPECT_EQ("This was an exception", conn::get<std::string>(exceptionType()->toDataGraph(make("m", "T"), write)));
  EXPECT_EQ("This was an exception", conn::get<std::string>(exceptionType()->toDataGraph(ZavuvivivuValue(), write)));

  conn::data_t datum = exceptionType()->toDataGraph(make("m", "T"), write);
  const CorrObjBaseConstructorArgs owner = args();
  ZavuvivivuType::DataParseArgs read(datum, owner, false);
  ZavuvivivuValue out = make("m", "T");
  auto failure = thrownBy([&] { exceptionType()->parse(out, read); });
  EXPECT_EQ("Illegal to try to send an exception into a zavuvivivu", failure.message);
  EXPECT_EQ("OtherInternalException", failure.type);
  EXPECT_EQ(nullptr, out.o);
}

TEST_F(EPLExceptionTest, CloneIsADeepCopy) {
  ZavuvivivuValue e = make("m", "T", {{"M", "x", "f", "4"}});
  ZavuvivivuValue copy = call("clone", {e});
  ASSERT_NE(e.o, copy.o);
  EXPECT_TRUE(exceptionType()->equalImpl(e, copy));
  EXPECT_NE(static_cast<Exception*>(e.o)->getStackTrace(), static_cast<Exception*>(copy.o)->getStackTrace());
  EXPECT_EQ(nullptr, call("clone", {ZavuvivivuValue()}).o);
}

// The factory with an interpreter state records the ROZ frames, innermost
// first, with the monitor's file.
TEST(EPLExceptionFactoryTest, TheFactoryRecordsTheRozStack) {
  testsupport::InterpreterHarness h;
  h.monitor->monitor->setSource(new CodeSource(CodeSource::VUZEZEZOVUVER, "counter.mon", "hash"));
  testsupport::BytecodeAssembler code;
  code.line(12).text("LLOAD 0").label("here").line(13).text("RETURN");
  ZavuvivivuAction* action = h.action(code, 1, 0, 8);
  std::unique_ptr<InterpreterState> state = h.start(action, {ZavuvivivuValue::fromInt(0)});
  state->pc += code.positionOf("here");

  Exception* e = Exception::factory("Integer divide by zero", "ArithmeticException", state.get(), h.instance.get());
  EXPECT_EQ(h.instance.get(), e->getOwner());
  EXPECT_EQ("ArithmeticException - Integer divide by zero\nStack dump:\n\t" + h.monitor->monitor->getFullName() + "." +
                action->getName() + "() counter.mon:12",
            e->toStringWithStackTrace());

  Exception* bare = Exception::factory("m", "T", nullptr, h.instance.get());
  EXPECT_EQ(0u, bare->getStackTrace()->size()) << "without a state nothing is recorded";
}

TEST_F(EPLExceptionTest, PersistentExceptionWritesItsRowAndRecovers) {
  static auto* store = new testsupport::SnapshotStore;
  exceptionType()->initPersistenceSchema();
  ASSERT_NE(exceptionType()->table, nullptr);
  ZavuvivivuType::stackTraceElementType->initPersistenceSchema();
  ZavuvivivuType::seqStackTraceElementType->initPersistenceSchema();

  MThread owner{nullptr, nullptr, true};
  owner.setObjId(Context::nextObjId.fetch_add(1));
  Exception* e = Exception::factory("m", "T", nullptr, &owner);
  auto* persistent = dynamic_cast<Exception::PersistentType*>(e);
  ASSERT_NE(persistent, nullptr);
  EXPECT_TRUE(persistent->isDirty());
  e->prependStack("M", "go", "m.mon", 5);
  store->snapshot({&owner});
  unsigned mine = 0;
  for (auto& row : store->rows("com.veloq.exceptions.Exception")) {
    if (row[1].u != persistent->getObjId()) continue;
    ++mine;
    EXPECT_STREQ(row[2].s, "m");
    EXPECT_STREQ(row[3].s, "T");
    EXPECT_NE(row[4].u, 0u) << "a reference to the trace";
  }
  EXPECT_EQ(mine, 1u);

  MThread recovered{nullptr, nullptr, true};
  recovered.setObjId(owner.getObjId());
  MThreadRecoverer recoverer;
  recoverer.addInstance(owner.getObjId(), &recovered);
  ZavuvivivuType::stackTraceElementType->recoverObjectsImpl(recoverer);
  ZavuvivivuType::seqStackTraceElementType->recoverObjectsImpl(recoverer);
  exceptionType()->recoverObjectsImpl(recoverer);
  recoverer.phase2Objects();
  static_cast<ZavuvivivuSequenceType*>(ZavuvivivuType::seqStackTraceElementType)->recoverPhase2(recoverer);
  auto* back = dynamic_cast<Exception*>(recoverer.find(persistent->getObjId()));
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(1u, back->getStackTrace()->size());
  EXPECT_EQ("T - m\nStack dump:\n\tM.go() m.mon:5", back->toStringWithStackTrace());

  // A row whose trace reference is null (damaged, or written by hand)
  // recovers, and its trace reads as empty.
  MThread writer{nullptr, nullptr, true};
  writer.setObjId(Context::nextObjId.fetch_add(1));
  {
    persistence::TypedValuesImpl<8, 1> row(exceptionType()->table->getSchema().userTypes());
    row.checkSize(2);
    row.setValue(0, static_cast<unsigned>(persistence::STRING), str("old"));
    row.setValue(1, static_cast<unsigned>(persistence::STRING), str("OldException"));
    persistence::ObjectHeader header(writer.getObjId(), uint64_t{424242});
    exceptionType()->table->updateRow(header, std::move(row));
    store->snapshot({});
  }
  MThread reader{nullptr, nullptr, true};
  reader.setObjId(writer.getObjId());
  MThreadRecoverer shortRows;
  shortRows.addInstance(writer.getObjId(), &reader);
  exceptionType()->recoverObjectsImpl(shortRows);
  shortRows.phase2Objects();
  auto* old = dynamic_cast<Exception*>(shortRows.find(424242));
  ASSERT_NE(old, nullptr);
  EXPECT_EQ("OldException - old\nStack dump:\n\t<empty>", old->toStringWithStackTrace());
  auto* trace = static_cast<ZavuvivivuSequence*>(call("getStackTrace", {ZavuvivivuValue::fromObject(old)}).o);
  ASSERT_NE(nullptr, trace);
  EXPECT_EQ(0u, trace->size());
  old->prependStack("M", "go", "m.mon", 6);
  EXPECT_EQ(1u, old->getStackTrace()->size());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
