/*
 * Feeds text lines to EventParser::parse and checks the event, the clock change, the flush count
 * or the error that comes of them. parse takes the name store's read lock if the caller's lock
 * object does not hold it yet and leaves it held; parseLine uses a fresh lock per line, while
 * tests about batches and locking pass their own. An event line gives a job that the caller must
 * free. Clock and flush lines give null and act through latestParsedTime, ClockTick::now or the
 * output parameters. The event types are built once, and external clock mode is on during each
 * test.
 */
#include "events/EventParser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "execution/ExternalEvent.h"
#include "core/ZavuvivivuImplementation.h"
#include "engineclient/StringBuffer.h"
#include "types/EventParserException.h"
#include "execution/ClockTick.h"
#include "events/ZavuvivivuEvent.h"
#include "execution/Context.h"
#include "execution/Executor.h"
#include "testsupport/FakeNamedObjects.h"
#include "threads/Semaphore.h"
#include "types/NameStore.h"
#include "types/NamedObjectDeleter.h"
#include "events/ZavuvivivuEventType.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

using ::testing::HasSubstr;

// The caller must hold the NameStore::Locker. The order of the fields is the order of the event's
// slots and of the values in a line, and members are added before activate.
ZavuvivivuEventType* makeEventType(const char* name, std::vector<std::pair<const char*, ZavuvivivuType*>> fields) {
  auto* type = new ZavuvivivuEventType(name, NameStore::root);
  for (auto& [fieldName, fieldType] : fields) type->addMember(new ZavuvivivuMember(fieldName, fieldType));
  type->activate();
  return type;
}

class EventParserTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    NameStore::makingBuiltins = false;
    EventParser::init();
    NameStore::Locker locked;
    ZavuvivivuType* i = ZavuvivivuType::integerType;
    ZavuvivivuType* f = ZavuvivivuType::floatType;
    ZavuvivivuType* s = ZavuvivivuType::stringType;
    ZavuvivivuType* b = ZavuvivivuType::boolType;
    typeE = makeEventType("EPTestE", {{"i", i}, {"s", s}});
    typeF = makeEventType("EPTestF", {{"f", f}});
    typeG = makeEventType("EPTestG", {{"i", i}, {"s", s}, {"f", typeF}});
    // This type and the next are not kept in a variable, since the tests reach them just by the
    // name in the line.
    makeEventType("EPTestEmpty", {});
    makeEventType("EPTestWide", {{"i", i}, {"f", f}, {"s", s}, {"b", b}, {"n", typeF}});
    auto* deep = new ZavuvivivuEventType("EPTestDeep", NameStore::root);
    // The type contains itself, so it has to exist before its member is made, which makeEventType
    // cannot do. It allows lines of unlimited nesting.
    deep->addMember(new ZavuvivivuMember("d", deep));
    deep->activate();
    // The name is found in the store but is no event type, which has an error of its own.
    new testsupport::FakeType("EPTestNotEvent", NameStore::root);
  }

  // A static switch: without it clock lines are refused. TearDown turns it off again so that it
  // does not carry over to other tests.
  void SetUp() override { ZavuvivivuImplementation::externalClock = true; }
  void TearDown() override { ZavuvivivuImplementation::externalClock = false; }

  // Parses line as a client connection's event would be (external, not
  // enqueued, clock lines allowed).
  static Executor* parseLine(const char* line, unsigned long flags = 0, bool allowClock = true,
                             unsigned long* flushCount = nullptr, bool* isEvent = nullptr) {
    // Starts out not held; parse acquires it, and it is given up when this function returns.
    NameStoreReadLock lock(false, false);
    return EventParser::parse(flags, "chan", line, lock, allowClock, true, false, flushCount, isEvent, nullptr);
  }

  static std::string text(ZavuvivivuEvent* event) {
    StringBuffer out;
    event->toString(out);
    // The buffer has to be terminated before data can become a std::string.
    out.terminate();
    return out.data;
  }

  static ZavuvivivuEventType* typeE;
  static ZavuvivivuEventType* typeF;
  static ZavuvivivuEventType* typeG;
};

ZavuvivivuEventType* EventParserTest::typeE = nullptr;
ZavuvivivuEventType* EventParserTest::typeF = nullptr;
ZavuvivivuEventType* EventParserTest::typeG = nullptr;

TEST_F(EventParserTest, ReadsFieldsAndWritesThemBack) {
  // With no flags the job returned is the event itself, so the cast holds. With flags that ask for
  // external events it would be a wrapper, as a later test shows.
  auto* event = static_cast<ZavuvivivuEvent*>(parseLine("EPTestE(1,\"a\")"));
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->getType(), typeE);
  EXPECT_EQ(event->slot(0).i, 1);
  EXPECT_STREQ(static_cast<ZavuvivivuString*>(event->slot(1).o)->v_getText(), "a");
  EXPECT_EQ(text(event), "EPTestE(1,\"a\")");
  event->deepDelete();
}

// The event at the start of a line is taken whatever follows it; what
// follows, unless it is white space, is shown to the caller that asks.
TEST_F(EventParserTest, AcceptsBlanksAroundValuesAndShowsWhereTrailingTextBegins) {
  struct Case {
    const char* line;
    const char* ignored;  // null: nothing
  } cases[] = {
      {"EPTestE (1,\"a\")", nullptr},
      {"EPTestE(1,\"a\") \r\n", nullptr},
      {"EPTestE( 1 ,\t\"a\" ) and more", "and more"},
      {"EPTestE(1,\"a\")x", "x"},
      {"EPTestE(1,\"a\")EPTestE(2,\"b\")", "EPTestE(2,\"b\")"},
      {"EPTestE(1,\"a\")\nEPTestE(2,\"b\")\n", "EPTestE(2,\"b\")\n"},
  };
  for (const Case& c : cases) {
    NameStoreReadLock lock(false, false);
    // Starts as non-null text, so a null afterwards means that parse itself wrote it.
    const char* ignored = "unset";
    auto* event = static_cast<ZavuvivivuEvent*>(
        EventParser::parse(0, "chan", c.line, lock, true, true, false, nullptr, nullptr, nullptr, &ignored));
    ASSERT_NE(event, nullptr) << c.line;
    EXPECT_EQ(text(event), "EPTestE(1,\"a\")") << c.line;
    if (c.ignored == nullptr) {
      EXPECT_EQ(ignored, nullptr) << c.line;
    } else {
      // The pointer starts at the first character that is not white space and runs to the end of
      // the line: after "\nEPTestE(2,...)\n" the leading newline is skipped and the last one
      // stays.
      EXPECT_STREQ(ignored, c.ignored) << c.line;
    }
    event->deepDelete();
  }
  auto* empty = static_cast<ZavuvivivuEvent*>(parseLine("EPTestEmpty()"));
  EXPECT_EQ(text(empty), "EPTestEmpty()");
  empty->deepDelete();
}

TEST_F(EventParserTest, ReadsNestedEventsOfEveryFieldKind) {
  auto* event = static_cast<ZavuvivivuEvent*>(parseLine("EPTestWide(-5, 2.5, \"x\\ty\", true, EPTestF(0.25))"));
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->slot(0).i, -5);
  EXPECT_EQ(event->slot(1).f, 2.5);
  EXPECT_TRUE(event->slot(3).asBool());
  // The text is rebuilt from the values, not kept from the input: the blanks after the commas are
  // gone and 0.25 becomes .25, while the tab is written as an escape again.
  EXPECT_EQ(text(event), "EPTestWide(-5,2.5,\"x\\ty\",true,EPTestF(.25))");
  event->deepDelete();
}

struct TransportCase {
  bool external;
  bool enqueued;
  uint8_t mode;
  const char* name;
};

TEST_F(EventParserTest, RecordsTheTransportMode) {
  // The two flags together give the mode, in all four combinations. For instance enqueued gives 3
  // for an internal event and 2 for an external one.
  const TransportCase cases[] = {
      {false, false, 0, "routed"}, {false, true, 3, "enqueued-to"}, {true, true, 2, "enqueued"}, {true, false, 4, "external"}};
  for (const TransportCase& c : cases) {
    NameStoreReadLock lock(false, false);
    auto* event = static_cast<ZavuvivivuEvent*>(
        EventParser::parse(0, "", "EPTestEmpty()", lock, false, c.external, c.enqueued, nullptr, nullptr, nullptr));
    EXPECT_EQ(event->getTransType(), c.mode);
    EXPECT_STREQ(event->getTransTypeDesc(), c.name);
    event->deepDelete();
  }
}

TEST_F(EventParserTest, WrapsTheEventForReceiversThatAskForExternalEvents) {
  bool isEvent = false;
  Executor* job = parseLine("EPTestE(7,\"q\")", 0x15, true, nullptr, &isEvent);
  // Null if parse had returned the bare event, which a static cast would not notice. The wrapper
  // keeps the source line and the channel beside the parsed event.
  auto* external = dynamic_cast<ExternalEvent*>(job);
  ASSERT_NE(external, nullptr);
  EXPECT_TRUE(isEvent);
  EXPECT_EQ(external->line, "EPTestE(7,\"q\")");
  EXPECT_EQ(external->channel, "chan");
  EXPECT_TRUE(external->isExternalOrigin());
  EXPECT_EQ(external->event->slot(0).i, 7);
  external->decrExecRefCount();  // the last count frees the job and its event
}

// The second call is made with the lock already held and must not take it again. Between the lines
// of a batch the lock stays held, and giving it up is the caller's decision.
TEST_F(EventParserTest, TakesTheReadLockOnceAndLeavesItHeld) {
  NameStoreReadLock lock(false, false);
  EXPECT_FALSE(lock.isHeld());
  for (int i = 0; i < 2; ++i) {
    auto* event = static_cast<ZavuvivivuEvent*>(
        EventParser::parse(0, "", "EPTestEmpty()", lock, true, true, false, nullptr, nullptr, nullptr));
    EXPECT_TRUE(lock.isHeld());
    event->deepDelete();
  }
}

TEST_F(EventParserTest, EachLineOfABatchGetsItsOwnTypeAndARedefinitionIsSeenByTheNextBatch) {
  ZavuvivivuEventType* before;
  {
    NameStore::Locker locked;
    before = makeEventType("EPTestRedefined", {{"i", ZavuvivivuType::integerType}});
  }
  NameStoreReadLock lock(false, false);
  auto parseHeld = [&lock](const char* line) {
    return static_cast<ZavuvivivuEvent*>(EventParser::parse(0, "", line, lock, true, true, false, nullptr, nullptr, nullptr));
  };
  // Null: a line whose type is unknown.
  const std::pair<const char*, ZavuvivivuEventType*> batch[] = {
      {"EPTestE(1,\"a\")", typeE}, {"EPTestE(2,\"b\")", typeE}, {"EPTestF(.5)", typeF},
      {"EPTestMissing(1)", nullptr}, {"EPTestE(3,\"c\")", typeE}, {"EPTestF (.25)", typeF},
      {"EPTestRedefined(4)", before}};
  for (const auto& [line, type] : batch) {
    if (type == nullptr) {
      EXPECT_THROW(
          {
            try {
              parseHeld(line);
            } catch (const EventParserException& e) {
              EXPECT_STREQ(e.what(), "Unable to find event type: EPTestMissing");
              // Thrown again so that the EXPECT_THROW around it sees the exception after its text
              // has been checked.
              throw;
            }
          },
          EventParserException);
      continue;
    }
    ZavuvivivuEvent* event = parseHeld(line);
    ASSERT_NE(event, nullptr) << line;
    EXPECT_EQ(event->getType(), type) << line;
    event->deepDelete();
  }

  // Between two batches the type is replaced by another of the same name.
  lock.release();
  ZavuvivivuEventType* after;
  {
    // The read lock has to be released before this: the locker needs the write side, which this
    // thread's own read lock would keep away forever.
    NameStore::Locker locked;
    // Frees the name for the new type. Its field is a string where the old one was an integer, so
    // parsing "x" by the old type would fail.
    before->removeName();
    after = makeEventType("EPTestRedefined", {{"s", ZavuvivivuType::stringType}});
  }
  ZavuvivivuEvent* event = parseHeld("EPTestRedefined(\"x\")");
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->getType(), after);
  EXPECT_EQ(text(event), "EPTestRedefined(\"x\")");
  event->deepDelete();
}

struct FailureCase {
  const char* line;
  const char* message;
  // What getType gives: the type name or tag the line was read for, as "EPTestE" or "&TIME", and
  // empty when the line fails before one is settled, as with a missing opening bracket.
  const char* detail;
};

TEST_F(EventParserTest, FailureTable) {
  // Offsets count from 0 at the start of the line. In EPTestE(1,2) the name fills 0 to 6, the
  // bracket is 7, the 1 is 8, the comma 9, and so the 2, where a quote was expected, is at 10.
  const FailureCase cases[] = {
      {"  EPTestE(1,\"a\")", "Unable to find event type:   EPTestE", "  EPTestE"},
      {"X(1)", "Unable to find event type: X", "X"},
      {"EPTestNotEvent(1)", "EPTestNotEvent(1) is not an event type", "EPTestNotEvent"},
      {"EPTestE", "Can't find opening bracket", ""},
      {"&TIME", "Can't find opening bracket", ""},
      {"&BOGUS(1)", "Unknown tag", ""},
      {"&FLUSHING(1)", "Unknown tag", ""},
      {"EPTestE(\xff)", "Not well-formed UTF-8", ""},
      {"EPTestE(1,2)",
       "Unable to parse string: missing opening quote at offset 10 (member s): Expecting EPTestE(integer,string)",
       "EPTestE"},
      {"EPTestE(1 \"a\")", "Unable to find next comma ',' at offset 10 (member i): Expecting EPTestE(integer,string)",
       "EPTestE"},
      {"EPTestE(1,\"a\"",
       "Unable to find terminating bracket ')' at offset 13 (member <unknown>): Expecting EPTestE(integer,string)",
       "EPTestE"},
      {"EPTestE(1,\"a\\qb\")",
       "Unable to parse string: invalid escape sequence at offset 10 (member s): Expecting EPTestE(integer,string)",
       "EPTestE"},
      {"EPTestE(1,\"a)",
       "Unable to parse string: missing closing quote at offset 10 (member s): Expecting EPTestE(integer,string)",
       "EPTestE"},
      {"&TIME(-1)", "Clock event contains out of bounds time: -1 < 0.0", "&TIME"},
      {"&TIME(2e12)", "Clock event contains out of bounds time: 2e+12 > 1e+12", "&TIME"},
      {"&TIME(nan)", "Clock event contains out of bounds time: nan", "&TIME"},
      {"&TIME(10", "Can't find closing bracket in time event", "&TIME"},
      {"&TIME(\"yesterday\")", "Could not parse string time", "&TIME"},
      {"&TIME(\"2020-01-01", "Could not parse string time", "&TIME"},
      // Found by fuzzing: a fraction of many digits made the date parser
      // divide by zero.
      {"&SETTIME(\"2020-01-01T00:00:00.0006666666666666666666666666666666666+01:00\")", "Could not parse string time",
       "&SETTIME"},
      {"&TIME(\"2020-01-01T00:00:00.0000000000Z\")", "Could not parse string time", "&TIME"},
      // A time with text after it is none, quoted or not.
      {"&TIME(\"2020-01-01T00:00:00.000Zx\")", "Could not parse string time", "&TIME"},
      {"&TIME(\"2020-01-01T00:00:00.000 \")", "Could not parse string time", "&TIME"},
      {"&TIME(\"2020-01-01T00:00:00.000+01:00x\")", "Could not parse string time", "&TIME"},
      {"&SETTIME(-1)", "Clock event contains out of bounds time: -1 < 0.0", "&SETTIME"},
  };
  for (const FailureCase& c : cases) {
    try {
      Executor* job = parseLine(c.line);
      // Does not leave the test, so the remaining lines are still tried. The job may be null here,
      // which delete allows.
      ADD_FAILURE() << c.line << " parsed";
      delete job;
    } catch (const EventParserException& e) {
      EXPECT_STREQ(e.what(), c.message) << c.line;
      EXPECT_STREQ(e.getType(), c.detail) << c.line;
    }
  }
}

TEST_F(EventParserTest, NestedFieldFailureNamesTheInnermostMemberAndTheLineOffset) {
  try {
    delete parseLine("EPTestG(1,\"x\",EPTestF(abc))");
    FAIL();
  } catch (const EventParserException& e) {
    // In the line, the nested event starts at 14, its bracket is at 21 and abc at 22. The member
    // named is the inner f, but the offset, the expected format and the type are those of the
    // whole line.
    EXPECT_THAT(e.what(), HasSubstr(" at offset 22 (member f): Expecting EPTestG(integer,string,EPTestF(float))"));
    EXPECT_STREQ(e.getType(), "EPTestG");
  }
}

TEST_F(EventParserTest, DeepNestingIsAClearError) {
  std::string line;
  // No bracket is ever closed, yet the error is about depth: the limit is checked on the way down,
  // before the recursion can exhaust the stack. In the expected format the type inside itself
  // appears by name alone, or that text would have no end.
  for (int i = 0; i < 100000; ++i) line += "EPTestDeep(";
  try {
    delete parseLine(line.c_str());
    FAIL();
  } catch (const EventParserException& e) {
    EXPECT_THAT(e.what(), HasSubstr("nested deeper than"));
    EXPECT_THAT(e.what(), HasSubstr("Expecting EPTestDeep(EPTestDeep)"));
  }
}

TEST_F(EventParserTest, ClockLinesNeedAnExternalClock) {
  // Undoes what SetUp has set; TearDown leaves the switch off in any case.
  ZavuvivivuImplementation::externalClock = false;
  try {
    parseLine("&TIME(1)");
    FAIL();
  } catch (const EventParserException& e) {
    EXPECT_STREQ(e.what(), "Trying to send a clock event into a zavuvivivu not configured for it");
    EXPECT_STREQ(e.getType(), "&TIME");
  }
}

TEST_F(EventParserTest, ClockLinesMoveTheTimeAndTagsMatchByPrefix) {
  bool isEvent = false;
  // Null means that there is nothing to run, not that the line failed; isEvent is still set to
  // true for a clock line.
  EXPECT_EQ(parseLine("&TIME(10.5)", 0, true, nullptr, &isEvent), nullptr);
  EXPECT_TRUE(isEvent);
  EXPECT_EQ(EventParser::latestParsedTime.load(), 10.5);
  // Not an equality: the clock is shared by all tests and does not go back, so another test may
  // have moved it further already.
  EXPECT_GE(ClockTick::now.load(), 10.5);
  // "T" is enough for TIME, and a blank may stand before the bracket. latestParsedTime takes the
  // last time read even when it is earlier than the one before.
  EXPECT_EQ(parseLine("&T (5)"), nullptr);
  EXPECT_EQ(EventParser::latestParsedTime.load(), 5.0);
  EXPECT_GE(ClockTick::now.load(), 10.5);  // never moves back
  // A time is a number of seconds as any other: blanks around it and a
  // sign allowed, and, as it takes a fraction, an exponent.
  const std::pair<const char*, double> times[] = {{"&TIME( 5 )", 5.0}, {"&TIME(+6)", 6.0}, {"&TIME(1e3)", 1000.0}};
  for (const auto& [line, expected] : times) {
    EXPECT_EQ(parseLine(line), nullptr) << line;
    EXPECT_EQ(EventParser::latestParsedTime.load(), expected) << line;
  }
}

TEST_F(EventParserTest, QuotedTimesReadAsUtcUnlessTheyNameAZone) {
  // 1577836800 is the start of 2020 in UTC. Midnight at +01:00 comes an hour earlier, so 3600
  // less: 1577833200.
  const std::pair<const char*, double> cases[] = {
      {"&TIME(\"2020-01-01T00:00:00.000Z\")", 1577836800.0},
      {"&TIME(\"2020-01-01T00:00:00.000\")", 1577836800.0},
      {"&TIME( \"2020-01-01T00:00:00.000+01:00\")", 1577833200.0},
      {"&TIME(\"2020-01-01T00:00:00.000Z\" )", 1577836800.0},
  };
  for (const auto& [line, expected] : cases) {
    parseLine(line);
    EXPECT_EQ(EventParser::latestParsedTime.load(), expected) << line;
  }
}

TEST_F(EventParserTest, FlushingHandsBackItsCount) {
  unsigned long count = 0;
  // Starts as true so that the false below is known to come from parse: a flush line, unlike a
  // clock line, does not count as an event.
  bool isEvent = true;
  EXPECT_EQ(parseLine("&FLUSHING(7)", 0, true, &count, &isEvent), nullptr);
  EXPECT_EQ(count, 7u);
  EXPECT_FALSE(isEvent);
  // The tag is known and a count pointer is given, so the error is about the number. Without the
  // pointer even &FLUSHING(7) is an unknown tag.
  EXPECT_THROW(parseLine("&FLUSHING(x)", 0, true, &count, &isEvent), ZavuvivivuException);
}

TEST_F(EventParserTest, ClockLinesAreIgnoredWhenNotAllowed) {
  unsigned long count = 0;
  // A time that is otherwise an error passes here, since the line is dropped before its tag and
  // content are looked at. Just the opening bracket is still required, as the last check shows.
  EXPECT_EQ(parseLine("&TIME(-1)", 0, false, &count), nullptr);
  EXPECT_EQ(parseLine("&whatever(", 0, false), nullptr);
  EXPECT_THROW(parseLine("&TIME", 0, false), EventParserException);
}

TEST_F(EventParserTest, ExpectedFormatRecursesIntoNestedEvents) {
  // An event field is written out with its own fields in brackets, while a plain type gives just
  // its name. The parse errors quote this text.
  EXPECT_EQ(typeG->getExpectedFormat(), "EPTestG(integer,string,EPTestF(float))");
  EXPECT_EQ(ZavuvivivuType::integerType->getExpectedFormat(), "integer");
}

TEST_F(EventParserTest, FieldReadersCheckTheirDelimiters) {
  NameStoreReadLock lock(false);
  const char* text = "12,true)";
  const char* cursor = text;
  ZavuvivivuType::StringParseArgs args(&cursor, ZavuvivivuObjectBase::nullArgs, nullptr, &lock);
  // Each reader moves the cursor past its value and the delimiter: after "12," it stands at
  // "true)". The last argument tells whether this is the last field, and so whether a comma or a
  // closing bracket must follow.
  EXPECT_EQ(EventParser::parseUint64(cursor, args, "d", false), 12u);
  EXPECT_TRUE(EventParser::parseBoolean(cursor, args, "d", true));
  const char* negative = "-1,";
  try {
    EventParser::parseUint64(negative, args, "d", false);
    FAIL();
  } catch (const EventParserException& e) {
    EXPECT_STREQ(e.what(), "Expected an unsigned integer");
  }
  try {
    // A comma where the last field should end; the check further down has it the other way round,
    // a bracket where more fields must follow.
    EventParser::checkDelimeter(',', "d", true);
    FAIL();
  } catch (const EventParserException& e) {
    EXPECT_STREQ(e.what(), "Expected closing parantheses in event");
  }
  EXPECT_THROW(EventParser::checkDelimeter(')', "d", false), EventParserException);
}

// Holds a context's thread until released.
class Blocker : public Executor {
 public:
  explicit Blocker(Semaphore& release) : release_(release) {}
  ExecResult execute(Context*) override {
    release_.wait();
    // The job frees itself once released. The semaphore is held by reference and has to outlive
    // the wait.
    delete this;
    return {};
  }
  void toString(StringBuffer& out) override { out << "Blocker"; }

 private:
  Semaphore& release_;
};

TEST_F(EventParserTest, SetTimeLetsADeletionQueuedOnAContextFinish) {
  testsupport::FakeType* doomed;
  {
    NameStore::Locker locked;
    doomed = new testsupport::FakeType("EPTestDoomed", NameStore::root);
  }
  // Copied while the type exists, to look it up after its deletion.
  uint32_t id = doomed->getId();
  auto context = std::make_unique<Context>("EPTestContext");
  Semaphore release(0);
  // Occupies the context's thread, so the deletion, which has to pass through that context, stays
  // unfinished until the semaphore is posted.
  context->enqueue(new Blocker(release));
  std::shared_ptr<NameStore::DeleteResult> result;
  // Runs on a thread of its own because the deletion waits for the blocked context. result is
  // written there and may be read just after the join.
  std::thread deleting([&] { result = NamedObjectDeleter::injectNamedObjectDeleter(id); });

  // Once the deleter has marked the type (under the write side) it waits for
  // the blocked context; the caller's batch then takes the read side.
  NameStoreReadLock lock(false, false);
  // The mark is looked at under the read lock, which is given up between tries so that the deleter
  // can take the write side to set it. The loop ends with the lock held.
  for (;;) {
    lock.acquire();
    if (doomed->deleteResult != nullptr) break;
    lock.release();
    std::this_thread::yield();
  }
  // Posted just now that the read lock is held: the deleter gets past the context but cannot
  // complete, because its last step needs the write side.
  release.post();
  deleting.join();  // the deleter is queued; its end needs the write side

  // The deletion was stuck behind this caller's read lock and is finished when parse returns, so
  // &SETTIME must give the lock up while it waits and take it again. The caller finds its lock
  // held as before, but types it looked up earlier may be gone.
  EXPECT_EQ(EventParser::parse(0, "", "&SETTIME(100)", lock, true, true, false, nullptr, nullptr, nullptr), nullptr);
  EXPECT_TRUE(lock.isHeld());
  EXPECT_TRUE(result->finished.load());
  EXPECT_EQ(NameStore::lookupLocked(id), nullptr);
  EXPECT_EQ(EventParser::latestParsedTime.load(), 100.0);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
