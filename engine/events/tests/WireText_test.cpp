/*
 * Checks when an event parsed from a line keeps that line as its text, and when the kept text
 * still stands for the event. Suite setup makes event types already marked as sent as text; the
 * tests parse lines with parse(), ask the event for wireText(), and compare that with what
 * toString() writes through rendered(). Fields are reached by slot in declaration order, so slot 0
 * of WTFlat is i and slot 3 is b. The test that parses an event also deletes it.
 */
#include "events/WireText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engineclient/StringBuffer.h"
#include "events/EventParser.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "testsupport/EventListening.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

// An event type whose events have gone to receivers that want text.
ZavuvivivuEventType* makeEventType(const char* name, std::vector<std::pair<const char*, ZavuvivivuType*>> fields) {
  // The mark has to be set before a line is parsed: an event parsed while its type is unmarked has
  // no kept text, as KeptOnlyOnceTheTypeIsSentAsText shows.
  ZavuvivivuEventType* type = testsupport::makeEventType(name, fields);
  type->noteSentAsText();
  return type;
}

class WireTextTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    NameStore::makingBuiltins = false;
    EventParser::init();
    ZavuvivivuType* i = ZavuvivivuType::integerType;
    ZavuvivivuType* f = ZavuvivivuType::floatType;
    ZavuvivivuType* s = ZavuvivivuType::stringType;
    ZavuvivivuType* b = ZavuvivivuType::boolType;
    // The returned pointer is dropped because the tests reach WTTick only by name, through the
    // lines they parse.
    makeEventType("WTTick", {{"sym", s}, {"n", i}});
    flat_ = makeEventType("WTFlat", {{"i", i}, {"f", f}, {"s", s}, {"b", b}});
    empty_ = makeEventType("WTEmpty", {});
    // Made before WTOuter, which takes this pointer as the type of its field.
    ZavuvivivuEventType* inner = makeEventType("WTInner", {{"i", i}});
    outer_ = makeEventType("WTOuter", {{"in", inner}});
    decimal_ = makeEventType("WTDecimal", {{"d", ZavuvivivuType::decimalType}});
  }

  // Parses line as a client connection's event is.
  static ZavuvivivuEvent* parse(const char* line) {
    // Held for the whole parse and handed to the parser; it is released on return, so callers use
    // the event without the lock.
    NameStoreReadLock lock(false, false);
    return static_cast<ZavuvivivuEvent*>(EventParser::parse(0, "", line, lock, false, true, false, nullptr, nullptr,
                                                            nullptr));
  }

  // Gives what toString() writes for the event's present fields. The buffer must be terminated
  // before data is read as a C string, and the text is copied into the returned string before the
  // buffer goes away.
  static std::string rendered(ZavuvivivuEvent* event) {
    StringBuffer out;
    event->toString(out);
    out.terminate();
    return out.data;
  }

  // Replaces a string field in place. The old string is deleted first because the slot holds the
  // test's only pointer to it; an empty slot has nothing to delete. The slot is then filled at
  // once, so the event can be rendered or deleted afterwards.
  static void setString(ZavuvivivuEvent* event, unsigned field, const char* text) {
    ZavuvivivuValue& slot = event->slot(field);
    if (slot.o != nullptr) slot.o->deepDeleteImpl();
    slot.o = ZavuvivivuString::create(text, ZavuvivivuObjectBase::nullArgs, false);
  }

  // Filled once by SetUpTestSuite and shared by the suite. The pointers are kept for the canKeep()
  // checks: flat_ and empty_ qualify, outer_ and decimal_ do not because of their field types.
  static ZavuvivivuEventType* flat_;
  static ZavuvivivuEventType* empty_;
  static ZavuvivivuEventType* outer_;
  static ZavuvivivuEventType* decimal_;
};

ZavuvivivuEventType* WireTextTest::flat_ = nullptr;
ZavuvivivuEventType* WireTextTest::empty_ = nullptr;
ZavuvivivuEventType* WireTextTest::outer_ = nullptr;
ZavuvivivuEventType* WireTextTest::decimal_ = nullptr;

// A line to parse and the outcome expected. The kept text can be shorter than the line, since
// whatever follows the closing parenthesis is not part of it.
struct LineCase {
  const char* line;
  // The bytes kept, when the line is what rendering writes (null: none).
  const char* kept;
};

// The line is kept exactly when rendering the event writes its bytes.
TEST_F(WireTextTest, KeepsOnlyLinesThatRenderingWritesByteForByte) {
  // Rows come in pairs where one value has several spellings. Both .25 and 0.25 parse to the same
  // float, but rendering writes .25, so only that line is kept; 1e+06 is kept and 1000000 is not
  // for the same reason. For integers, 007, +7 and -0 would render as 7, 7 and 0.
  const LineCase cases[] = {
      {"WTTick(\"A\",0)", "WTTick(\"A\",0)"},
      {"WTTick(\"ABC\",-9223372036854775808)", "WTTick(\"ABC\",-9223372036854775808)"},
      {"WTTick(\"A\",0) and more", "WTTick(\"A\",0)"},
      {"WTTick(\"\",7)", "WTTick(\"\",7)"},
      {"WTFlat(1,2.5,\"x y\",true)", "WTFlat(1,2.5,\"x y\",true)"},
      {"WTFlat(1,.25,\"\",false)", "WTFlat(1,.25,\"\",false)"},
      {"WTFlat(1,1e+06,\"\",false)", "WTFlat(1,1e+06,\"\",false)"},
      {"WTEmpty()", "WTEmpty()"},
      // Blanks, other number forms and escapes parse to the same event but
      // render otherwise.
      {"WTTick( \"A\",0)", nullptr},
      {"WTTick(\"A\", 0)", nullptr},
      {"WTTick(\"A\",0 )", nullptr},
      {"WTTick (\"A\",0)", nullptr},
      {"WTTick(\"A\",007)", nullptr},
      {"WTTick(\"A\",+7)", nullptr},
      {"WTTick(\"A\",-0)", nullptr},
      {"WTTick(\"A\",9223372036854775807)", "WTTick(\"A\",9223372036854775807)"},
      {"WTFlat(1,0.25,\"\",false)", nullptr},
      {"WTFlat(1,2.50,\"\",false)", nullptr},
      {"WTFlat(1,1000000,\"\",false)", nullptr},
      {"WTFlat(1,2.5,\"a\\tb\",true)", nullptr},
      {"WTFlat(1,2.5,\"a\tb\",true)", nullptr},
      {"WTFlat(1,2.5,\"q\\\"q\",true)", nullptr},
      {"WTFlat(1,2.5,\"\\\\\",true)", nullptr},
      // Fields this check does not know are always rendered.
      {"WTOuter(WTInner(1))", nullptr},
      {"WTDecimal(1.5)", nullptr},
  };
  for (const LineCase& c : cases) {
    ZavuvivivuEvent* event = parse(c.line);
    ASSERT_NE(event, nullptr) << c.line;
    const WireText* wire = event->wireText();
    if (c.kept == nullptr) {
      EXPECT_EQ(wire, nullptr) << c.line << " renders as " << rendered(event);
    } else {
      ASSERT_NE(wire, nullptr) << c.line << " renders as " << rendered(event);
      EXPECT_STREQ(wire->text(), c.kept);
      // The length leaves out the terminator and trailing text: for the row ending in "and more"
      // it is 13, up to and including the closing parenthesis.
      EXPECT_EQ(wire->length(), std::strlen(c.kept));
      EXPECT_EQ(rendered(event), c.kept) << "byte for byte what rendering writes";
      EXPECT_TRUE(wire->rendersAs(event));
    }
    event->deepDelete();
  }
}

// Any change to a field is seen, whoever made it; the value put back makes
// the text good again.
TEST_F(WireTextTest, AChangedFieldNoLongerRendersToTheText) {
  ZavuvivivuEvent* event = parse("WTFlat(12,2.5,\"abc\",true)");
  ASSERT_NE(event, nullptr);
  const WireText* wire = event->wireText();
  // The pointer is fetched once and used after each change below. The text itself stays as it was
  // parsed; rendersAs() compares it with the fields as they are at the time of the call.
  ASSERT_NE(wire, nullptr);
  // The lambdas capture nothing, so they convert to plain function pointers and get the event as
  // an argument. The rows cover changes that keep the length (12 to 21, abc to abd), changes that
  // alter it (12 to 1, abc to ab), and a tab, which is one character in the field but is written
  // as an escape.
  struct Change {
    const char* what;
    void (*change)(ZavuvivivuEvent*);
    void (*restore)(ZavuvivivuEvent*);
  } changes[] = {
      {"integer", [](ZavuvivivuEvent* e) { e->slot(0).i = 21; }, [](ZavuvivivuEvent* e) { e->slot(0).i = 12; }},
      {"integer digit count", [](ZavuvivivuEvent* e) { e->slot(0).i = 1; },
       [](ZavuvivivuEvent* e) { e->slot(0).i = 12; }},
      {"float", [](ZavuvivivuEvent* e) { e->slot(1).f = 2.25; }, [](ZavuvivivuEvent* e) { e->slot(1).f = 2.5; }},
      {"string of the same length", [](ZavuvivivuEvent* e) { setString(e, 2, "abd"); },
       [](ZavuvivivuEvent* e) { setString(e, 2, "abc"); }},
      {"longer string", [](ZavuvivivuEvent* e) { setString(e, 2, "abcd"); },
       [](ZavuvivivuEvent* e) { setString(e, 2, "abc"); }},
      {"shorter string", [](ZavuvivivuEvent* e) { setString(e, 2, "ab"); },
       [](ZavuvivivuEvent* e) { setString(e, 2, "abc"); }},
      {"string that renders escaped", [](ZavuvivivuEvent* e) { setString(e, 2, "a\tc"); },
       [](ZavuvivivuEvent* e) { setString(e, 2, "abc"); }},
      {"boolean", [](ZavuvivivuEvent* e) { e->slot(3) = ZavuvivivuValue::fromBool(false); },
       [](ZavuvivivuEvent* e) { e->slot(3) = ZavuvivivuValue::fromBool(true); }},
  };
  // One event serves all the rows, so each restore must bring back the exact starting value, or
  // the next row would start from an event that already differs.
  for (const Change& c : changes) {
    c.change(event);
    EXPECT_FALSE(wire->rendersAs(event)) << c.what << ": now " << rendered(event);
    c.restore(event);
    EXPECT_TRUE(wire->rendersAs(event)) << c.what << " put back";
  }
  event->deepDelete();
}

// Lines are kept only for types whose events go to receivers that want
// text, and only types of the known field kinds qualify.
TEST_F(WireTextTest, KeptOnlyOnceTheTypeIsSentAsText) {
  // Built by hand because the file's makeEventType() would mark the type at once, and the first
  // parse needs an unmarked one.
  ZavuvivivuEventType* quiet;
  {
    // The lock ends with this block, before parse() takes its own read lock on the name store.
    NameStore::Locker locked;
    quiet = new ZavuvivivuEventType("WTQuiet", NameStore::root);
    quiet->addMember(new ZavuvivivuMember("n", ZavuvivivuType::integerType));
    quiet->activate();
  }
  ZavuvivivuEvent* before = parse("WTQuiet(1)");
  // Checked while the type is still unmarked. The same line parsed after noteSentAsText() does
  // keep its text, so the mark makes the difference and not the line.
  EXPECT_EQ(before->wireText(), nullptr);
  quiet->noteSentAsText();
  ZavuvivivuEvent* after = parse("WTQuiet(1)");
  ASSERT_NE(after->wireText(), nullptr);
  EXPECT_STREQ(after->wireText()->text(), "WTQuiet(1)");
  before->deepDelete();
  after->deepDelete();

  // All four types are marked as sent as text, so the answers differ by field types alone: an
  // event field or a decimal field rules a type out, while having no fields does not.
  EXPECT_TRUE(WireText::canKeep(flat_));
  EXPECT_TRUE(WireText::canKeep(empty_));
  EXPECT_FALSE(WireText::canKeep(outer_));
  EXPECT_FALSE(WireText::canKeep(decimal_));
}

// Copies, a clone among them, are rendered: they keep no text.
TEST_F(WireTextTest, CopiesKeepNoText) {
  ZavuvivivuEvent* event = parse("WTTick(\"A\",1)");
  ASSERT_NE(event->wireText(), nullptr);
  // The copy has equal fields and so renders to the same text, but it must get there by rendering.
  // It is deleted separately from its source.
  auto* copy = static_cast<ZavuvivivuEvent*>(event->copyGraph(ZavuvivivuObjectBase::nullArgs));
  EXPECT_EQ(copy->wireText(), nullptr);
  EXPECT_EQ(rendered(copy), "WTTick(\"A\",1)");
  copy->deepDelete();
  event->deepDelete();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
