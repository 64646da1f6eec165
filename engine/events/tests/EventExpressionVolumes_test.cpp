// The match volumes of monitor listeners' templates: field codes of known
// types (createVolume) and type names with filter dictionaries of templates
// of any type (setVolumeForAnyType, through initialise).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engineclient/StringBuffer.h"
#include "events/HyperVolume.h"
#include "events/ZavuvivivuEventExpression.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "runtime/MethodRuntimeError.h"
#include "testsupport/FakeNamedObjects.h"
#include "types/EventExpressionInfo.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuAnyType.h"
#include "types/ZavuvivivuDictionary.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FakeType;

// A null volume becomes "(none)", so a table can hold the expected result as one string whether or
// not a volume is built. The result is cut by size, so the buffer needs no terminator.
std::string text(const HyperVolume* volume) {
  if (volume == nullptr) return "(none)";
  StringBuffer out;
  volume->toString(out, {});
  return std::string(out.data, out.size);
}

// The types and the owner are static: built once for the suite, found by name from the tests and
// shared by all of them. The context, the thread that string and dictionary arguments are made
// for, and the construct actions are new for each test.
class EventExpressionVolumesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Held to the end of the function, so the creation, filling and activation of all these named
    // types happen under one lock.
    NameStore::Locker locked;
    // Dimensions: x (float) 0, k (integer) 1, s (string) 2; w is declared
    // wildcard, q holds no index.
    type = new ZavuvivivuEventType("VolTestE", NameStore::root);
    // The order of these calls is the order in which field codes are read and dimensions printed.
    // Moving a member would shift the expected strings of the tests below.
    type->addMember(new ZavuvivivuMember("x", ZavuvivivuType::floatType));
    type->addMember(new ZavuvivivuMember("k", ZavuvivivuType::integerType));
    type->addMember(new ZavuvivivuMember("s", ZavuvivivuType::stringType));
    auto* w = new ZavuvivivuMember("w", ZavuvivivuType::integerType);
    w->setWildcard();
    type->addMember(w);
    type->addMember(new ZavuvivivuMember("q", ZavuvivivuType::seqIntegerType));
    type->activate();

    // Its single member is a wildcard, so activation leaves the type without an index. A filter on
    // v is refused, and createVolume has nothing to build.
    unindexed = new ZavuvivivuEventType("VolTestPlain", NameStore::root);
    auto* only = new ZavuvivivuMember("v", ZavuvivivuType::integerType);
    only->setWildcard();
    unindexed->addMember(only);
    unindexed->activate();

    unroutable = new ZavuvivivuEventType("VolTestUnroutable", NameStore::root);
    unroutable->addMember(new ZavuvivivuMember("k", ZavuvivivuType::integerType));
    unroutable->activate();
    // The type stays complete and can be found by name; just this flag makes a template that names
    // it fail.
    unroutable->isRoutable = false;

    // It has two uses: the listener definitions are added to it, and its name is one that exists
    // in the name store without being an event type.
    owner = new FakeType("VolTestOwner", NameStore::root);
  }

  ZavuvivivuValue str(const char* s) {
    return ZavuvivivuValue::fromObject(ZavuvivivuString::create(s, MThread::getCorrObjConsArgs(&objects), false));
  }
  // The filter dictionary holds values of type any, so a plain integer has to be boxed together
  // with its type. That type is what the conversion to the field's type goes by.
  ZavuvivivuValue boxInt(int64_t v) {
    return ZavuvivivuAnyType::boxIfNeeded(ZavuvivivuValue::fromInt(v), ZavuvivivuType::integerType,
                                          MThread::getCorrObjConsArgs(&objects));
  }
  // A dictionary<string, any> of these entries.
  ZavuvivivuValue filter(const std::vector<std::pair<const char*, ZavuvivivuValue>>& entries) {
    auto* d = ZavuvivivuDictionary::make(static_cast<ZavuvivivuDictionaryType*>(ZavuvivivuType::dictStringAnyType),
                                         MThread::getCorrObjConsArgs(&objects));
    for (const auto& [key, value] : entries) d->set(str(key), value, &objects);
    return ZavuvivivuValue::fromObject(d);
  }

  // A listener of a definition with these template types (null: any type)
  // whose template code is code, initialised from values.
  ZavuvivivuEventExpression::Handle listenerWith(const std::vector<ZavuvivivuEventType*>& templates,
                                                 const std::vector<uint8_t>& code,
                                                 std::vector<ZavuvivivuValue> values) {
    EventExpressionInfo info;
    // The number of definitions already on the shared owner makes the name differ from call to
    // call, also across tests: ":vol3" is followed by ":vol4".
    info.name = ":vol" + std::to_string(owner->numEventExpressions());
    auto* construct = new ZavuvivivuAction(owner, "::vol::construct");
    for (uint8_t b : code) construct->code.add(b);
    // The fixture owns the action, as the definition is given a plain pointer to it.
    actions.emplace_back(construct);
    info.expressionAction = construct;
    for (ZavuvivivuEventType* t : templates) info.templateTypes.add(t);
    // Taken before the marker value is appended below, so it counts just the listener's own
    // values.
    info.valueCount = static_cast<uint32_t>(values.size());
    const unsigned index = owner->addEventExpression(info);
    auto listener = ZavuvivivuEventExpression::factory(owner, nullptr, static_cast<unsigned short>(index), &context,
                                                       false);
    values.push_back(ZavuvivivuValue::fromInt(0x5EA1));  // beyond the listener's values
    // The values are laid out as on a stack, the last one pushed on top. With two values and the
    // marker the size is 3, so top is element 1, the second value, and the marker lies above it.
    ZavuvivivuValue* top = values.data() + values.size() - 2;
    ZavuvivivuValue* after = listener->initialise(top, nullptr);
    // The returned pointer is the new top of the stack and must lie exactly valueCount below the
    // old one.
    EXPECT_EQ(top - info.valueCount, after);
    return listener;
  }

  static ZavuvivivuEventType* type;
  static ZavuvivivuEventType* unindexed;
  static ZavuvivivuEventType* unroutable;
  static FakeType* owner;
  Context context{"volumes"};
  // Declared after context, whose address it takes: the context is built before this thread and
  // destroyed after it.
  MThread objects{nullptr, &context, false};
  std::vector<std::unique_ptr<ZavuvivivuAction>> actions;
};

ZavuvivivuEventType* EventExpressionVolumesTest::type = nullptr;
ZavuvivivuEventType* EventExpressionVolumesTest::unindexed = nullptr;
ZavuvivivuEventType* EventExpressionVolumesTest::unroutable = nullptr;
FakeType* EventExpressionVolumesTest::owner = nullptr;

// Each indexed dimension has one code byte, which also says how many values it takes: 0 none, 1 to
// 5 one bound, 6 to 9 two bounds. So {0, 7, 0} with 2 and 8 leaves x and s open and gives k the
// range (2,8].
TEST_F(EventExpressionVolumesTest, FieldCodesOfAKnownType) {
  struct Case {
    const char* name;
    std::vector<uint8_t> code;  // x, k, s
    std::vector<ZavuvivivuValue> values;
    const char* volume;
  };
  const auto i = [](int64_t v) { return ZavuvivivuValue::fromInt(v); };
  const auto f = [](double v) { return ZavuvivivuValue::fromFloat(v); };
  // An open string dimension prints as "[,]" while open numeric ones print as "*", which is why
  // each volume here ends in "[,]".
  const Case cases[] = {
      {"all wildcards", {0, 0, 0}, {}, "*,*,[,]"},
      {"equal", {0, 1, 0}, {i(5)}, "*,[5,5],[,]"},
      {"above", {0, 2, 0}, {i(5)}, "*,(5,],[,]"},
      {"below", {0, 3, 0}, {i(5)}, "*,[,5),[,]"},
      {"at or above", {0, 4, 0}, {i(5)}, "*,[5,],[,]"},
      {"at or below", {0, 5, 0}, {i(5)}, "*,[,5],[,]"},
      {"range open open", {0, 6, 0}, {i(2), i(8)}, "*,(2,8),[,]"},
      {"range open closed", {0, 7, 0}, {i(2), i(8)}, "*,(2,8],[,]"},
      {"range closed open", {0, 8, 0}, {i(2), i(8)}, "*,[2,8),[,]"},
      {"range closed closed", {0, 9, 0}, {i(2), i(8)}, "*,[2,8],[,]"},
      {"float and integer", {3, 1, 0}, {f(2.5), i(-1)}, "[,2.5),[-1,-1],[,]"},
      {"code beyond the table takes nothing", {10, 1, 0}, {i(7)}, "*,[7,7],[,]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case is const, so copies of its code and values are made to append a marker to each.
    std::vector<uint8_t> code = c.code;
    code.push_back(0xEE);
    std::vector<ZavuvivivuValue> values = c.values;
    values.push_back(ZavuvivivuValue::fromInt(0x5EA1));
    unsigned char* pc = code.data();
    ZavuvivivuValue* vp = values.data();
    // createVolume moves pc and vp forward past what it reads; the volume it returns belongs to
    // the caller.
    std::unique_ptr<HyperVolume> volume(ZavuvivivuEventExpression::createVolume(type, pc, vp));
    EXPECT_EQ(c.volume, text(volume.get()));
    // Both markers must be next in line. For {3, 1, 0} that means three bytes and two values were
    // taken; one too many or too few would leave pc or vp on something else.
    EXPECT_EQ(0xEE, *pc);
    EXPECT_EQ(0x5EA1, vp->i);
  }
}

// Code 1 uses its single value as both bounds, for strings as for numbers. The two leading zeros
// take no value, so "abc" goes to s.
TEST_F(EventExpressionVolumesTest, StringFieldEquality) {
  std::vector<uint8_t> code = {0, 0, 1};
  std::vector<ZavuvivivuValue> values = {str("abc")};
  unsigned char* pc = code.data();
  ZavuvivivuValue* vp = values.data();
  std::unique_ptr<HyperVolume> volume(ZavuvivivuEventExpression::createVolume(type, pc, vp));
  EXPECT_EQ("*,*,[\"abc\",\"abc\"]", text(volume.get()));
}

// Neither pointer moves although a code and a value are waiting. Template code must therefore hold
// no field bytes for such a type, or the next template would read them as its own.
TEST_F(EventExpressionVolumesTest, TypeWithoutIndexReadsNothing) {
  std::vector<uint8_t> code = {1, 1};
  std::vector<ZavuvivivuValue> values = {ZavuvivivuValue::fromInt(3)};
  unsigned char* pc = code.data();
  ZavuvivivuValue* vp = values.data();
  EXPECT_EQ(nullptr, ZavuvivivuEventExpression::createVolume(unindexed, pc, vp));
  EXPECT_EQ(code.data(), pc);
  EXPECT_EQ(values.data(), vp);
}

// Nothing separates the templates in the code: the six bytes split three and three because the
// type has three dimensions. The first template takes 4 for k, so "z" is next in line for the
// second one's s.
TEST_F(EventExpressionVolumesTest, InitialiseBuildsKnownTypeVolumesInSlotOrder) {
  auto listener = listenerWith({type, type}, {0, 1, 0, 0, 0, 1},
                               {ZavuvivivuValue::fromInt(4), str("z")});
  ASSERT_EQ(2u, listener->getTemplateCount());
  EXPECT_EQ(type, listener->getTemplateType(0));
  EXPECT_EQ("*,[4,4],[,]", text(listener->getVolume(0)));
  EXPECT_EQ("*,*,[\"z\",\"z\"]", text(listener->getVolume(1)));
}

// A first byte of 1 means that a type name is among the values, and a following 1 that a filter
// dictionary comes after it. The type is looked up by that name during initialise, so
// getTemplateType gives the type found, not the null of the definition.
TEST_F(EventExpressionVolumesTest, AnyTypeTemplates) {
  struct Case {
    const char* name;
    std::vector<uint8_t> code;
    // A function, so that the strings and dictionaries are made when the case runs, right before
    // the listener that takes them.
    std::function<std::vector<ZavuvivivuValue>()> values;
    ZavuvivivuEventType* type;
    const char* volume;
  };
  const Case cases[] = {
      {"no type, no filter", {0, 0}, [] { return std::vector<ZavuvivivuValue>{}; }, nullptr, "(none)"},
      {"type without filter", {1, 0}, [this] { return std::vector<ZavuvivivuValue>{str("VolTestE")}; }, type,
       "(none)"},
      {"type with empty filter", {1, 1},
       [this] { return std::vector<ZavuvivivuValue>{str("VolTestE"), filter({})}; }, type, "(none)"},
      {"type with filter", {1, 1},
       [this] {
         return std::vector<ZavuvivivuValue>{str("VolTestE"), filter({{"k", boxInt(5)}})};
       },
       type, "*,[5,5],[,]"},
      {"unindexed type with empty filter", {1, 1},
       [this] { return std::vector<ZavuvivivuValue>{str("VolTestPlain"), filter({})}; }, unindexed, "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto listener = listenerWith({nullptr}, c.code, c.values());
    EXPECT_EQ(c.type, listener->getTemplateType(0));
    // Without filter entries there is no volume at all, whereas a known type with wildcard codes
    // gets the volume "*,*,[,]". Fields that a filter does not name stay open: k = 5 gives
    // "*,[5,5],[,]".
    EXPECT_EQ(c.volume, text(listener->getVolume(0)));
  }
}

TEST_F(EventExpressionVolumesTest, AnOtherByteAfterTheNameIsLeftForTheNextTemplate) {
  // Template 0: any type named VolTestE, then byte 4, which is not a filter
  // announcement: it is template 1's first field code (x at or above 1.5).
  auto listener = listenerWith({nullptr, type}, {1, 4, 0, 0},
                               {str("VolTestE"), ZavuvivivuValue::fromFloat(1.5)});
  EXPECT_EQ(type, listener->getTemplateType(0));
  // If byte 4 had been taken here, template 1 would start at the two zeros and be one code short.
  EXPECT_EQ(nullptr, listener->getVolume(0));
  EXPECT_EQ("[1.5,],*,[,]", text(listener->getVolume(1)));
}

// The type name is checked first, then the filter's keys against the type's fields. The keys count
// even where the type has no index: "nope" and "v" give different errors on VolTestPlain.
TEST_F(EventExpressionVolumesTest, AnyTypeErrors) {
  struct Case {
    const char* name;
    std::function<std::vector<ZavuvivivuValue>()> values;
    const char* message;
  };
  const Case cases[] = {
      {"unknown type", [this] { return std::vector<ZavuvivivuValue>{str("VolTestNope"), filter({})}; },
       "Event type 'VolTestNope' cannot be found"},
      {"not an event type", [this] { return std::vector<ZavuvivivuValue>{str("VolTestOwner"), filter({})}; },
       "Not a valid event type 'VolTestOwner'"},
      {"not routable", [this] { return std::vector<ZavuvivivuValue>{str("VolTestUnroutable"), filter({})}; },
       "Event 'VolTestUnroutable' is not routable"},
      {"unknown field beside a valid one",
       [this] {
         // The key k alone would be accepted, so the error shows that a valid entry does not hide
         // an unknown one.
         return std::vector<ZavuvivivuValue>{str("VolTestE"), filter({{"k", boxInt(1)}, {"zz", boxInt(2)}})};
       },
       "Field 'zz' cannot be found in the event 'VolTestE'"},
      {"wildcard field",
       [this] { return std::vector<ZavuvivivuValue>{str("VolTestE"), filter({{"w", boxInt(1)}})}; },
       "Filter not allowed for field 'w' of event 'VolTestE'"},
      {"field without index",
       [this] { return std::vector<ZavuvivivuValue>{str("VolTestE"), filter({{"q", boxInt(1)}})}; },
       "Filter not allowed for field 'q' of event 'VolTestE'"},
      {"unindexed type, wildcard key",
       [this] { return std::vector<ZavuvivivuValue>{str("VolTestPlain"), filter({{"v", boxInt(1)}})}; },
       "Filter not allowed for field 'v' of event 'VolTestPlain'"},
      {"unindexed type, unknown key",
       [this] { return std::vector<ZavuvivivuValue>{str("VolTestPlain"), filter({{"nope", boxInt(1)}})}; },
       "Field 'nope' cannot be found in the event 'VolTestPlain'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter is shared by all listeners of the process, so the check after the error compares
    // with this value and not with zero.
    const int before = EventExpression::nEventExpressions.load();
    try {
      listenerWith({nullptr}, {1, 1}, c.values());
      ADD_FAILURE() << "no error";
    } catch (const ZavuvivivuException& e) {
      EXPECT_STREQ(c.message, e.what());
      EXPECT_STREQ("IllegalArgumentException", e.getType());
    }
    // The handle undid the half-built listener.
    EXPECT_EQ(before, EventExpression::nEventExpressions.load());
  }
}

// The name and the key are valid here and the value is not: "five" is boxed as a string, and k is
// an integer. The error comes from the conversion, so the catch names MethodRuntimeError and not
// the exception of the table above.
TEST_F(EventExpressionVolumesTest, FilterValueOfTheWrongTypeGivesTheConversionError) {
  try {
    listenerWith({nullptr}, {1, 1}, {str("VolTestE"), filter({{"k", str("five")}})});
    ADD_FAILURE() << "no error";
  } catch (const MethodRuntimeError& e) {
    EXPECT_STREQ("Type mismatch: string cannot be converted to integer", e.what());
    EXPECT_STREQ("IllegalArgumentException", e.getType());
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
