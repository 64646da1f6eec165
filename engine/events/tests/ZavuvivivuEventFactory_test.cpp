/*
 * Checks how events are read from text and from connectivity maps, and how the connectivity entry
 * point turns a payload into a job. The suite makes its event types once; parseText and parseData
 * then build the arguments for one parse and go through read, which deletes a partly built event
 * when parsing fails. parseLocked calls the entry point with the name store locked for reading. A
 * successful parse hands the event to the test, which frees it with deepDelete, or with drop when
 * it holds a job. The nesting tests run their parses on a thread with a small stack, to show that
 * the depth bound stops the recursion first.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <pthread.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "connectivity/Data_tToString.h"
#include "connectivity/data_t.h"
#include "connectivity/get.h"
#include "connectivity/list_t.h"
#include "connectivity/map_t.h"
#include "execution/ExternalEvent.h"
#include "engineclient/StringBuffer.h"
#include "types/EventParserOffsetException.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "testsupport/FakeNamedObjects.h"
#include "types/EPLAnnotation.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuDictionary.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuOptionalType.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

namespace conn = com::tarnwell::connectivity10_11_1;
using ::testing::HasSubstr;
using data_t = conn::data_t;

// Adds the members in order, which fixes both the order of fields in text and the slot numbers,
// and activates the type last. Callers hold the name store's lock.
ZavuvivivuEventType* makeType(const char* name, std::vector<std::pair<const char*, ZavuvivivuType*>> fields) {
  auto* type = new ZavuvivivuEventType(name, NameStore::root);
  for (auto& [fieldName, fieldType] : fields) type->addMember(new ZavuvivivuMember(fieldName, fieldType));
  type->activate();
  return type;
}

// A type with one field that holds further events of the same type, through
// the container that wrap() names.
ZavuvivivuEventType* selfHolding(const char* name, const std::function<ZavuvivivuType*(ZavuvivivuEventType*)>& wrap) {
  // The type has to exist before wrap can build a container of it, so the member is added after
  // construction and before activation.
  auto* type = new ZavuvivivuEventType(name, NameStore::root);
  type->addMember(new ZavuvivivuMember("next", wrap(type)));
  type->activate();
  return type;
}

void annotate(ZavuvivivuEventType* type, const char* kind, const char* argument) {
  // Uses the lookup for callers that already hold the name store's lock, as SetUpTestSuite does.
  auto* annotationType = dynamic_cast<ZavuvivivuType*>(NameStore::lookupLocked(kind, true));
  ZavuvivivuValue value =
      ZavuvivivuValue::fromObject(ZavuvivivuString::create(argument, ZavuvivivuObjectBase::nullArgs, false));
  type->addAnnotation(EPLAnnotation::make(annotationType, &value));
}

// One entry of mapOf: the value is moved out of the initializer list.
struct Entry {
  const char* key;
  // Elements of an initializer list are const, so mutable is what lets mapOf move the value out.
  // An entry can therefore be used once.
  mutable data_t value;
};

// A map holding the entries given.
data_t mapOf(std::initializer_list<Entry> entries) {
  conn::map_t map;
  for (const Entry& e : entries) map.maybe_insert(std::pair<data_t, data_t>(data_t(e.key), std::move(e.value)));
  return data_t(std::move(map));
}

// Frees what the entry point returned: the event itself or its wrapper.
void drop(Executor* job) {
  // A bare event goes through deepDelete, which also frees what it contains; a wrapper takes an
  // ordinary delete. A null job passes the cast as null and is a harmless delete.
  if (auto* event = dynamic_cast<ZavuvivivuEvent*>(job)) {
    event->deepDelete();
  } else {
    delete job;
  }
}

// Takes a job that is itself an event. For a wrapper the cast gives null, so read the wrapper's
// own fields instead.
std::string text(Executor* job) {
  auto* event = dynamic_cast<ZavuvivivuEvent*>(job);
  StringBuffer out;
  event->toString(out);
  return std::string(out.data, out.size);
}

class ZavuvivivuEventFactoryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    NameStore::makingBuiltins = false;
    // Google Test runs this function again for each repetition in the same process. The types stay
    // in the name store, so they must not be made a second time.
    static bool made = false;
    if (made) return;
    made = true;
    ZavuvivivuType::initialiseTypes();
    NameStore::Locker locked;
    // The built-in type pointers are read after initialiseTypes has run.
    ZavuvivivuType* i = ZavuvivivuType::integerType;
    ZavuvivivuType* s = ZavuvivivuType::stringType;
    inner = makeType("FTInner", {{"a", i}, {"b", s}, {"c", ZavuvivivuType::floatType}});
    outer = makeType("FTOuter", {{"x", i}, {"in", inner}, {"y", i}});
    extra = makeType("FTExtra", {{"i", i}, {"s", s}, {"extras", ZavuvivivuType::dictStringAnyType}});
    annotate(extra, "com.tarnwell.connectivity.ExtraFieldsDict", "extras");
    ZavuvivivuEventType* header = makeType("FTHeader", {{"id", s}, {"tag", s}});
    withId = makeType("FTMsg", {{"n", i}, {"header", header}});
    // The annotation holds a dotted path: the id goes into field id of the event in field header.
    annotate(withId, "com.tarnwell.connectivity.MessageId", "header.id");
    withOptionalId =
        makeType("FTMsgOpt", {{"n", i}, {"header", ZavuvivivuOptionalType::getOptionalType(header, nullptr)}});
    annotate(withOptionalId, "com.tarnwell.connectivity.MessageId", "header.id");
    viaSequence =
        selfHolding("FTSelfSeq", [](ZavuvivivuEventType* t) { return ZavuvivivuSequenceType::getSequenceType(t, t); });
    viaOptional =
        selfHolding("FTSelfOpt", [](ZavuvivivuEventType* t) { return ZavuvivivuOptionalType::getOptionalType(t, t); });
    viaDictionary = selfHolding("FTSelfDict", [](ZavuvivivuEventType* t) {
      return ZavuvivivuDictionaryType::getDictionaryType(ZavuvivivuType::stringType, t, t);
    });
    // A name that exists but does not belong to an event type, for the entry point's refusal test.
    new testsupport::FakeType("FTNotEvent", NameStore::root);
  }

  // Reads one event of type with args; the partly built event is deleted
  // on failure.
  template <typename Args>
  static ZavuvivivuEvent* read(ZavuvivivuEventType* type, Args& args) {
    ZavuvivivuValue out;
    // parse stores the event in out before it reads the fields. Starting from null lets the
    // handler tell a failure before creation from one halfway through.
    out.o = nullptr;
    try {
      type->parse(out, args);
    } catch (...) {
      if (out.o != nullptr) out.o->deepDelete();
      // Rethrows the same exception object, so tests can still catch the exact type with its
      // offset and member.
      throw;
    }
    return static_cast<ZavuvivivuEvent*>(out.o);
  }

  // Reads text as one event of type; end receives where reading stopped.
  static ZavuvivivuEvent* parseText(ZavuvivivuEventType* type, const std::string& line, const char** end = nullptr) {
    const char* cursor = line.c_str();
    ZavuvivivuType::StringParseArgs::AliasVector aliases;
    ZavuvivivuType::StringParseArgs args(&cursor, ZavuvivivuObjectBase::nullArgs, &aliases, nullptr);
    ZavuvivivuEvent* event = read(type, args);
    // Reached only on success. The pointer written to end points into line, so the caller's string
    // must outlive it.
    if (end != nullptr) *end = cursor;
    return event;
  }

  // With extraFields set, parsing takes the used entries out of datum even though it is passed as
  // const here. Without it the map keeps its entries.
  static ZavuvivivuEvent* parseData(ZavuvivivuEventType* type, const data_t& datum, bool allowMissing,
                                    bool extraFields = false) {
    ZavuvivivuType::DataParseArgs args(datum, ZavuvivivuObjectBase::nullArgs, allowMissing);
    args.extraFields = extraFields;
    return read(type, args);
  }

  // The connectivity entry point under the name store's lock.
  static Executor* parseLocked(unsigned long flags, const std::string& typeName, data_t& payload,
                               conn::map_t* metadata = nullptr, bool allowMissing = true) {
    // The lock is taken before the call because the entry point looks the type up by name and
    // expects the store to be locked.
    NameStoreReadLock lock(false, false);
    lock.acquire();
    return ZavuvivivuEvent::parseLocked(flags, typeName, "chan", payload, true, false, allowMissing, false, metadata);
  }

  // The types of the suite, made once.
  static inline ZavuvivivuEventType *inner = nullptr, *outer = nullptr, *extra = nullptr, *withId = nullptr,
                                    *withOptionalId = nullptr, *viaSequence = nullptr, *viaOptional = nullptr,
                                    *viaDictionary = nullptr;
};

// --- text ---

TEST_F(ZavuvivivuEventFactoryTest, TextWithBlanksEverywhereParsesAndStopsPastTheBracket) {
  const std::string line = " \t FTOuter ( 1 , FTInner ( 2 , \"b\" , 1.5 ) , 3 ) rest";
  const char* end = nullptr;
  ZavuvivivuEvent* event = parseText(outer, line, &end);
  EXPECT_EQ("FTOuter(1,FTInner(2,\"b\",1.5),3)", text(event));
  // Reading stops straight after the closing bracket, so the blank before rest is still there.
  EXPECT_STREQ(" rest", end);
  event->deepDelete();
}

TEST_F(ZavuvivivuEventFactoryTest, TextFailuresNameTheFieldAndTheOffsetFromTheOutermostStart) {
  struct Case {
    ZavuvivivuEventType* type;
    const char* line;
    const char* message;
    int offset;
    const char* member;
  };
  // Offsets count from 0 at the start of the line, and blanks are skipped first. In the third case
  // FTInner( fills 0 to 7, the 1 is at 8 and a blank at 9, so the missing comma is reported at 10,
  // against a, the field just read. In the nested cases FTOuter(1, takes ten characters, so the
  // inner event starts at 10 and its x, 14 further on, is reported at 24. A null message means
  // that the wording comes from the field's own parser and is not compared.
  const Case cases[] = {
      {inner, "FTInnerX(1,\"a\",1.0)", "Unable to find starting bracket '(' for event", 7, "<unknown>"},
      {inner, "FTOuter(1,\"a\",1.0)", "Event type name doesn't match", 0, "<unknown>"},
      {inner, "FTInner(1 \"a\",1.0)", "Unable to find next comma ','", 10, "a"},
      {inner, "FTInner(1,\"a\",1.0", "Unable to find terminating bracket ')'", 17, "<unknown>"},
      // Nested: the inner event starts at 10; its failures add that.
      {outer, "FTOuter(1,FTInner(1,\"a\",x),2)", nullptr, 24, "c"},
      {outer, "FTOuter(1,FTInner(1,\"a\" 1.0),2)", "Unable to find next comma ','", 24, "b"},
      {outer, "FTOuter(1,FTInner(1,\"a\",1.0,2)", "Unable to find terminating bracket ')'", 27, "<unknown>"},
      {outer, "FTOuter(1,FTOther(),2)", "Event type name doesn't match", 10, "<unknown>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    try {
      parseText(c.type, c.line)->deepDelete();
      ADD_FAILURE() << "parsed";
    } catch (const EventParserOffsetException& e) {
      if (c.message != nullptr) {
        EXPECT_STREQ(c.message, e.what());
        EXPECT_STREQ("ParseException", e.getType());
      }
      EXPECT_EQ(c.offset, e.getOffset());
      EXPECT_EQ(c.member, e.getMember());
    }
  }
}

TEST_F(ZavuvivivuEventFactoryTest, FailedTextLeavesTheUnreadFieldsNull) {
  const std::string line = "FTInner(1,\"a\" 2.0)";
  const char* cursor = line.c_str();
  // Calls parse directly rather than through parseText, because the test needs the partial event
  // that read would have deleted.
  ZavuvivivuType::StringParseArgs args(&cursor, ZavuvivivuObjectBase::nullArgs, nullptr, nullptr);
  ZavuvivivuValue out;
  out.o = nullptr;
  EXPECT_THROW(inner->parse(out, args), EventParserOffsetException);
  ASSERT_NE(nullptr, out.o);
  auto* partial = static_cast<ZavuvivivuEvent*>(out.o);
  EXPECT_EQ(1, partial->slot(0).i);
  EXPECT_NE(nullptr, partial->slot(1).o);
  // Unread fields must be zero, not leftover memory, since deepDelete walks the partial event too.
  EXPECT_EQ(0, partial->slot(2).i);
  EXPECT_EQ(line.c_str(), cursor);  // the cursor moves only on success
  partial->deepDelete();
}

// --- nesting bound ---

// Runs body on a thread with the stack size the engine gives its threads
// (larger under a sanitizer, whose frames are several times bigger).
void onEngineSizedStack(const std::function<void()>& body) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' frames are many times larger; these tests check the
  // nesting bound, not the stack, so give them all the room they want.
  constexpr size_t kStack = 64 * 262144;
#else
  // 262144 bytes, which is 256 KiB.
  constexpr size_t kStack = 262144;
#endif
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStack);
  pthread_t thread;
  // A heap copy of the body goes to the new thread, where the unique_ptr takes it over and frees
  // it.
  auto* call = new std::function<void()>(body);
  ASSERT_EQ(0, pthread_create(
                   &thread, &attr,
                   [](void* p) -> void* {
                     std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(p));
                     (*f)();
                     return nullptr;
                   },
                   call));
  // Waiting here keeps the variables that body captured by reference alive until the thread has
  // finished with them.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

struct NestingCase {
  const char* name;
  ZavuvivivuEventType** type;
  const char* open;   // before each nested event's own text
  const char* close;  // after it
  const char* empty;  // the innermost event's field
};

TEST_F(ZavuvivivuEventFactoryTest, TextNestedPastTheBoundFailsOnASmallStack) {
  const NestingCase cases[] = {
      {"sequence", &ZavuvivivuEventFactoryTest::viaSequence, "FTSelfSeq([", "])", "[]"},
      {"optional", &ZavuvivivuEventFactoryTest::viaOptional, "FTSelfOpt(optional(", "))", "optional()"},
      {"dictionary", &ZavuvivivuEventFactoryTest::viaDictionary, "FTSelfDict({\"k\":", "})", "{}"},
  };
  for (const NestingCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZavuvivivuEventType* type = *c.type;
    const std::string selfName = type->getFullName();
    // Builds levels events, one inside another. For the sequence type and 3 levels the result is
    // FTSelfSeq([FTSelfSeq([FTSelfSeq([])])]).
    auto nested = [&](unsigned levels) {
      std::string line;
      for (unsigned k = 1; k < levels; ++k) line += c.open;
      line += selfName + "(" + c.empty + ")";
      for (unsigned k = 1; k < levels; ++k) line += c.close;
      return line;
    };
    onEngineSizedStack([&] {
      // Exactly kMaxParseNesting events must still parse, and fit on the small stack.
      ZavuvivivuEvent* deepest = parseText(type, nested(ZavuvivivuEvent::kMaxParseNesting));
      EXPECT_NE(nullptr, deepest);
      deepest->deepDelete();
      // One level too many shows where the bound lies. The 100000 levels show that reading stops
      // at the bound, and does not recurse as deep as the text goes.
      for (unsigned levels : {ZavuvivivuEvent::kMaxParseNesting + 1, 100000u}) {
        try {
          parseText(type, nested(levels))->deepDelete();
          ADD_FAILURE() << levels << " levels parsed";
        } catch (const EventParserOffsetException& e) {
          EXPECT_THAT(e.what(), HasSubstr("events nested deeper than 200 levels"));
          EXPECT_STREQ("ParseException", e.getType());
          // The refusal is reported against the field that would have held the event one level too
          // deep.
          EXPECT_EQ("next", e.getMember());
        }
      }
    });
  }
}

TEST_F(ZavuvivivuEventFactoryTest, DataNestedPastTheBoundFailsOnASmallStack) {
  // One level is an empty map, two levels are a map whose next is an empty map. An optional needs
  // no wrapping in this form, and the innermost map may lack next because missing entries are
  // allowed.
  auto nested = [](unsigned levels) {
    data_t datum = mapOf({});
    for (unsigned k = 1; k < levels; ++k) datum = mapOf({{"next", std::move(datum)}});
    return datum;
  };
  // Both values are built and destroyed on the test's own thread, so the small stack carries only
  // the parse.
  const data_t ok = nested(ZavuvivivuEvent::kMaxParseNesting);
  const data_t tooDeep = nested(ZavuvivivuEvent::kMaxParseNesting + 1);
  onEngineSizedStack([&] {
    parseData(viaOptional, ok, true)->deepDelete();
    try {
      parseData(viaOptional, tooDeep, true)->deepDelete();
      ADD_FAILURE() << "parsed";
    } catch (const ZavuvivivuException& e) {
      // Each level puts its own prefix before the message of the level below, so the type name
      // repeats. The check covers the first two.
      EXPECT_THAT(e.what(), HasSubstr("Unable to parse event FTSelfOpt: Unable to parse event FTSelfOpt: "));
      EXPECT_THAT(e.what(), HasSubstr("events nested deeper than 200 levels"));
      EXPECT_STREQ("ParseException", e.getType());
    }
  });
}

// Heap bytes in use (0 where the allocator does not say, as under the
// sanitizers).
size_t heapInUse() { return mallinfo2().uordblks; }

// A failed nested parse frees what it built, level by level: parses failing
// at the bound, repeated, leave the heap as they found it (a leak of one
// parse would be hundreds of events).
TEST_F(ZavuvivivuEventFactoryTest, FailedNestedParsesFreeWhatTheyBuilt) {
  const NestingCase cases[] = {
      {"sequence", &ZavuvivivuEventFactoryTest::viaSequence, "FTSelfSeq([", "])", "[]"},
      {"optional", &ZavuvivivuEventFactoryTest::viaOptional, "FTSelfOpt(optional(", "))", "optional()"},
      {"dictionary", &ZavuvivivuEventFactoryTest::viaDictionary, "FTSelfDict({\"k\":", "})", "{}"},
  };
  // The three containers' connectivity forms of the same nesting.
  auto wrapOptional = [](data_t inner) { return inner; };
  auto wrapDictionary = [](data_t inner) { return mapOf({{"k", std::move(inner)}}); };
  auto wrapSequence = [](data_t inner) {
    conn::list_t list;
    list.push_back(std::move(inner));
    return data_t(std::move(list));
  };
  // Every next goes through wrap, so the three containers get the same nesting. The inner datum is
  // moved at each step rather than copied.
  auto nestedData = [](unsigned levels, const std::function<data_t(data_t)>& wrap) {
    data_t datum = mapOf({});
    for (unsigned k = 1; k < levels; ++k) datum = mapOf({{"next", wrap(std::move(datum))}});
    return datum;
  };
  const data_t optionalData = nestedData(ZavuvivivuEvent::kMaxParseNesting + 1, wrapOptional);
  const data_t dictionaryData = nestedData(ZavuvivivuEvent::kMaxParseNesting + 1, wrapDictionary);
  const data_t sequenceData = nestedData(ZavuvivivuEvent::kMaxParseNesting + 1, wrapSequence);
  for (const NestingCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZavuvivivuEventType* type = *c.type;
    std::string line;
    // Counts from 0, unlike the loop in the text test above: kMaxParseNesting openings plus the
    // innermost event make one event more than the bound allows.
    for (unsigned k = 0; k < ZavuvivivuEvent::kMaxParseNesting; ++k) line += c.open;
    line += type->getFullName() + "(" + c.empty + ")";
    for (unsigned k = 0; k < ZavuvivivuEvent::kMaxParseNesting; ++k) line += c.close;
    auto failTimes = [&](unsigned times) {
      for (unsigned i = 0; i < times; ++i) {
        EXPECT_THROW(parseText(type, line), EventParserOffsetException);
        // Each type is paired with the data built for its own container. With another type's data
        // the parse would fail on the wrong shape before it got deep.
        if (type == viaOptional) {
          EXPECT_THROW(parseData(type, optionalData, true), ZavuvivivuException);
        }
        if (type == viaDictionary) {
          EXPECT_THROW(parseData(type, dictionaryData, true), ZavuvivivuException);
        }
        if (type == viaSequence) {
          EXPECT_THROW(parseData(type, sequenceData, true), ZavuvivivuException);
        }
      }
    };
    onEngineSizedStack([&] {
      failTimes(2);  // the pools and caches of this thread fill up
      // Measured after two warm-up rounds, so that memory which the thread keeps for reuse is not
      // taken for a leak.
      const size_t before = heapInUse();
      failTimes(20);
      const size_t after = heapInUse();
      // The 64 KiB leave room for small allocator changes. If 20 text parses each lost 200 events,
      // 4000 events would remain, and these pass the limit at as little as 17 bytes each.
      EXPECT_LT(after, before + 64 * 1024) << c.name << ": bytes left behind: " << (after - before);
    });
  }
}

// A failed value whose text holds a back reference may share the outer
// event: it is kept in its container, and the deletion of the whole frees
// each object once (a sanitizer build sees a double free otherwise).
TEST_F(ZavuvivivuEventFactoryTest, AFailedValueThatReferencesTheOuterEventIsFreedWithIt) {
  const std::string name = viaDictionary->getFullName();
  // The value under k reads a back reference and then fails at x, where a dictionary should begin.
  // At that moment the failed value already points to the outer event that contains it, so freeing
  // it on its own would free the outer event as well.
  const std::string line =
      name + "({\"k\":" + name + "({\"a\":@0,\"b\":" + name + "(x)}),\"z\":" + name + "({})})";
  EXPECT_THROW(parseText(viaDictionary, line), EventParserOffsetException);
}

// --- connectivity maps ---

TEST_F(ZavuvivivuEventFactoryTest, MapFieldsByNameInAnyOrder) {
  // The entries are given in an order different from the fields, at both levels, and the result
  // still follows the order of the type. The entry unused matches no field and is ignored.
  data_t datum = mapOf({{"y", data_t(3)},
                        {"in", mapOf({{"c", data_t(1.5)}, {"b", data_t("s")}, {"a", data_t(2)}})},
                        {"x", data_t(1)},
                        {"unused", data_t("ignored")}});
  ZavuvivivuEvent* event = parseData(outer, datum, false);
  EXPECT_EQ("FTOuter(1,FTInner(2,\"s\",1.5),3)", text(event));
  event->deepDelete();
  EXPECT_EQ(4u, conn::get<conn::map_t>(datum).size());  // untouched without extra fields
}

TEST_F(ZavuvivivuEventFactoryTest, MissingEntriesFailUnlessAllowedAndThenTakeDefaults) {
  // Field x is found, so the message names in, the first field without an entry.
  data_t missing = mapOf({{"x", data_t(1)}, {"y", data_t(2)}});
  try {
    parseData(outer, missing, false)->deepDelete();
    ADD_FAILURE() << "parsed";
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ(
        "Unable to parse event FTOuter: Incoming event map does not contain a value for in and missing entries are "
        "not allowed",
        e.what());
    EXPECT_STREQ("ParseException", e.getType());
  }
  // Allowed: absent entries and empty values take the defaults.
  data_t partial = mapOf({{"x", data_t(1)}, {"in", data_t()}});
  ZavuvivivuEvent* event = parseData(outer, partial, true);
  EXPECT_EQ("FTOuter(1,FTInner(0,\"\",0),0)", text(event));
  event->deepDelete();
  // A failure inside a nested event carries both prefixes.
  data_t nestedMissing = mapOf({{"x", data_t(1)}, {"in", mapOf({{"a", data_t(1)}})}, {"y", data_t(2)}});
  try {
    parseData(outer, nestedMissing, false)->deepDelete();
    ADD_FAILURE() << "parsed";
  } catch (const ZavuvivivuException& e) {
    EXPECT_THAT(e.what(), HasSubstr("Unable to parse event FTOuter: Unable to parse event FTInner: Incoming event "
                                    "map does not contain a value for b"));
  }
  // Allowing missing entries does not excuse a datum that is no map at all.
  data_t notAMap(5);
  EXPECT_THROW(parseData(outer, notAMap, true), ZavuvivivuException);
}

TEST_F(ZavuvivivuEventFactoryTest, ExtraFieldsTakeWhatNoFieldUsedAndConsumeTheMap) {
  data_t datum = mapOf({{"i", data_t(1)}, {"s", data_t("x")}, {"other", data_t(2)}, {"more", data_t("m")}});
  ZavuvivivuEvent* event = parseData(extra, datum, true, true);
  // Slot 2 is the field extras, which the annotation names as the place for leftovers.
  auto* dict = static_cast<ZavuvivivuDictionary*>(event->slot(2).o);
  EXPECT_EQ(2u, dict->size());
  const conn::map_t& left = conn::get<conn::map_t>(datum);
  // The entries read into i and s have been removed from the caller's map, leaving other and more.
  // Code that parses with extra fields cannot count on the payload afterwards.
  EXPECT_EQ(2u, left.size());
  EXPECT_TRUE(left.find(data_t("other")) != left.end());
  EXPECT_TRUE(left.find(data_t("i")) == left.end());
  event->deepDelete();

  // Without the flag the dictionary is an ordinary field.
  data_t plain = mapOf({{"i", data_t(1)}, {"other", data_t(2)}});
  event = parseData(extra, plain, true, false);
  // The payload has no entry called extras, so the field takes its default, an empty dictionary,
  // and the entry other is ignored.
  EXPECT_EQ(0u, static_cast<ZavuvivivuDictionary*>(event->slot(2).o)->size());
  EXPECT_EQ(2u, conn::get<conn::map_t>(plain).size());
  event->deepDelete();
}

TEST_F(ZavuvivivuEventFactoryTest, ExtraKeysThatReadAsOneKeyAreAmbiguous) {
  data_t datum = mapOf({{"i", data_t(1)}, {"s", data_t("x")}});
  // The entries are added through the map itself because an Entry can have only a text key, and
  // one key here must be a number.
  conn::map_t& map = conn::get<conn::map_t>(datum);
  map.maybe_insert(std::pair<data_t, data_t>(data_t("7"), data_t(1)));
  // Text 7 and integer 7 are different keys in the connectivity map, but both become the string 7
  // in a dictionary keyed by string. Keeping either would silently lose the other, so the parse
  // refuses.
  map.maybe_insert(std::pair<data_t, data_t>(data_t(7), data_t(2)));
  try {
    parseData(extra, datum, true, true)->deepDelete();
    ADD_FAILURE() << "parsed";
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ("Unable to parse event FTExtra: Ambiguous extraField key: \"7\"", e.what());
  }
}

TEST_F(ZavuvivivuEventFactoryTest, MessageIdFillsItsFieldOnlyWhenThePayloadLacksIt) {
  conn::map_t metadata;
  // The same metadata serves all four cases. The id m1 must appear wherever the payload gives no
  // header.id, and own must win where it does. If the header itself is absent or empty, a default
  // one is made first, so its tag comes out as an empty string.
  metadata.maybe_insert(std::pair<data_t, data_t>(data_t("trw.messageId"), data_t("m1")));
  struct Case {
    const char* name;
    // A function rather than a value, so each case builds a fresh payload when its turn comes.
    std::function<data_t()> payload;
    const char* text;
  };
  const Case cases[] = {
      {"header without id",
       [] {
         return mapOf({{"n", data_t(1)}, {"header", mapOf({{"tag", data_t("t")}})}});
       },
       "FTMsg(1,FTHeader(\"m1\",\"t\"))"},
      {"header with id",
       [] {
         return mapOf({{"n", data_t(1)}, {"header", mapOf({{"id", data_t("own")}, {"tag", data_t("t")}})}});
       },
       "FTMsg(1,FTHeader(\"own\",\"t\"))"},
      {"no header",
       [] {
         return mapOf({{"n", data_t(1)}});
       },
       "FTMsg(1,FTHeader(\"m1\",\"\"))"},
      {"empty header",
       [] {
         return mapOf({{"n", data_t(1)}, {"header", data_t()}});
       },
       "FTMsg(1,FTHeader(\"m1\",\"\"))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    data_t payload = c.payload();
    Executor* job = parseLocked(0, "FTMsg", payload, &metadata);
    EXPECT_EQ(c.text, text(job));
    drop(job);
  }
}

TEST_F(ZavuvivivuEventFactoryTest, MessageIdErrors) {
  data_t payload = mapOf({{"n", data_t(1)}});
  conn::map_t numeric;
  // An integer id is refused, not converted to text, and the message names the type received.
  numeric.maybe_insert(std::pair<data_t, data_t>(data_t("trw.messageId"), data_t(42)));
  try {
    drop(parseLocked(0, "FTMsg", payload, &numeric));
    ADD_FAILURE() << "parsed";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ("The trw.messageId must be string, integer value received.", e.what());
  }
  // This local hides the helper function text for the rest of the test.
  conn::map_t text;
  text.maybe_insert(std::pair<data_t, data_t>(data_t("trw.messageId"), data_t("m1")));
  try {
    // The payload has no header, so the optional field stays empty and there is no event to put
    // the id into. FTMsg, whose header is a plain event, gets a default one in the same situation.
    drop(parseLocked(0, "FTMsgOpt", payload, &text));
    ADD_FAILURE() << "parsed";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(),
                HasSubstr("Cannot set trw.messageId because field \"header\" of event \"FTMsgOpt\" is empty."));
  }
}

TEST_F(ZavuvivivuEventFactoryTest, EntryPointRefusesUnusableTypes) {
  ZavuvivivuEventType* closed;
  ZavuvivivuEventType* dying;
  {
    // The lock covers making the types and changing their state. Its block ends before the loop,
    // where parseLocked takes the store's lock for itself.
    NameStore::Locker locked;
    closed = makeType("FTClosed", {});
    closed->isSendable = false;
    dying = makeType("FTDying", {});
    dying->parsableState = 0;
  }
  const std::pair<const char*, const char*> cases[] = {
      {"FTNoSuch", "Unable to find event type: FTNoSuch"},
      {"FTNotEvent", "FTNotEvent is not an event type"},
      {"FTClosed", "Events of type FTClosed may not be sent into the zavuvivivu"},
      {"FTDying", "Event type FTDying is in the process of being deleted"},
  };
  for (const auto& [name, message] : cases) {
    data_t payload = mapOf({});
    try {
      // drop matters only if a parse succeeds against expectation; it keeps the failing test from
      // leaking the job as well.
      drop(parseLocked(0, name, payload));
      ADD_FAILURE() << name << " parsed";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(message, e.what());
    }
  }
}

TEST_F(ZavuvivivuEventFactoryTest, EntryPointWrapsAndModesAsAsked) {
  data_t payload = mapOf({{"a", data_t(1)}, {"b", data_t("s")}, {"c", data_t(2.5)}});
  // With flags 0 the job returned is the event itself, marked as external.
  Executor* plain = parseLocked(0, "FTInner", payload);
  auto* event = dynamic_cast<ZavuvivivuEvent*>(plain);
  ASSERT_NE(nullptr, event);
  EXPECT_EQ(ZavuvivivuEvent::kExternal, event->getTransType());
  event->deepDelete();

  // Both values give a wrapper around the event. With 0x12 its line also holds the event's text,
  // while with 0x10 the line stays empty. The payload can be parsed again because no extra fields
  // are collected.
  for (unsigned long flags : {0x10ul, 0x12ul}) {
    auto* wrapper = dynamic_cast<ExternalEvent*>(parseLocked(flags, "FTInner", payload));
    ASSERT_NE(nullptr, wrapper);
    EXPECT_EQ(flags == 0x12 ? "FTInner(1,\"s\",2.5)" : "", wrapper->line);
    EXPECT_EQ("chan", wrapper->channel);
    EXPECT_TRUE(wrapper->isExternalOrigin());
    ASSERT_NE(nullptr, wrapper->event);
    drop(wrapper);
  }
  // A payload that fails leaves nothing behind.
  data_t bad = mapOf({{"a", data_t("not a number")}});
  EXPECT_THROW(drop(parseLocked(0x10, "FTInner", bad)), ZavuvivivuException);
  // The constant is a connectivity value, not a string, so a visitor turns it into text for the
  // comparison.
  EXPECT_EQ("trw.messageId", ZavuvivivuEvent::CONNECTIVITY_MSG_ID.apply_visitor(conn::Data_tToString()));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
