/*
 * Checks how events of small hand-made types are turned into text and data maps and read back. The
 * fixture builds its types once and keeps them in static pointers, and the tests fill event slots
 * by position, so the order in which a type's fields are declared decides which slot number means
 * which field. Text goes out through toString and comes back through parse, while toDataGraph and
 * parse do the same for maps. Events are made by hand and must be deep-deleted by the test that
 * made them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "connectivity/data_t.h"
#include "connectivity/get.h"
#include "connectivity/map_t.h"
#include "engineclient/StringBuffer.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "types/EPLAnnotation.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuDictionary.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

namespace conn = com::tarnwell::connectivity10_11_1;
using data_t = conn::data_t;

// Members are added in list order, which fixes their slot numbers, and activate comes last, once
// the field list is complete.
ZavuvivivuEventType* makeType(const char* name, NamedParent* parent,
                              std::vector<std::pair<const char*, ZavuvivivuType*>> fields) {
  auto* type = new ZavuvivivuEventType(name, parent);
  for (auto& [fieldName, fieldType] : fields) type->addMember(new ZavuvivivuMember(fieldName, fieldType));
  type->activate();
  return type;
}

ZavuvivivuValue string(const char* text) {
  return ZavuvivivuValue::fromObject(ZavuvivivuString::create(text, ZavuvivivuObjectBase::nullArgs, false));
}

class ZavuvivivuEventFormsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A function-local static is initialised once per process, so a second suite set-up does not
    // register the same type names again.
    static const bool made = makeTypes();
    ASSERT_TRUE(made);
  }

  // The built-in types, then the suite's own.
  static bool makeTypes() {
    NameStore::makingBuiltins = false;
    ZavuvivivuType::initialiseTypes();
    NameStore::Locker locked;
    // Read after initialiseTypes has run, because the built-in type pointers used from here on are
    // set up there.
    ZavuvivivuType* i = ZavuvivivuType::integerType;
    // a.B in a package, C at the root.
    new NamedParent("a.FormsAnchor");
    // The name "a" becomes available through the anchor made just above; without it the lookup
    // would give B no package to live in.
    auto* package = dynamic_cast<NamedParent*>(NameStore::lookupLocked("a", false));
    c = makeType("C", NameStore::root, {});
    // c has to exist before b, since b takes the pointer as the type of its third field.
    b = makeType("B", package, {{"x", i}, {"y", i}, {"c", c}});
    // The any field lets leaves reach other objects, so pairs are written
    // as graphs with back references.
    leaf = makeType("FFLeaf", NameStore::root, {{"v", i}, {"tag", ZavuvivivuType::anyType}});
    pair = makeType("FFPair", NameStore::root, {{"first", leaf}, {"second", leaf}});
    extra = makeType("FFExtra", NameStore::root, {{"i", i}, {"extras", ZavuvivivuType::dictStringStringType}});
    auto* annotationType =
        dynamic_cast<ZavuvivivuType*>(NameStore::lookupLocked("com.tarnwell.connectivity.ExtraFieldsDict", true));
    // The annotation's value is the name of a field of FFExtra, which marks "extras" as the
    // dictionary whose entries can be flattened into the map.
    ZavuvivivuValue field = string("extras");
    extra->addAnnotation(EPLAnnotation::make(annotationType, &field));
    return true;
  }

  static std::string text(ZavuvivivuEvent* event) {
    StringBuffer out;
    event->toString(out);
    return std::string(out.data, out.size);
  }

  // A pair whose two fields hold one and the same leaf.
  static ZavuvivivuEvent* sharedPair() {
    ZavuvivivuEvent* shared = ZavuvivivuEvent::factory(leaf, ZavuvivivuObjectBase::nullArgs);
    shared->slot(0) = ZavuvivivuValue::fromInt(7);
    ZavuvivivuEvent* p = ZavuvivivuEvent::factory(pair, ZavuvivivuObjectBase::nullArgs, pair->getZeroValues());
    // Both slots get the same pointer, so the graph holds two references to one leaf and no copy
    // of it.
    p->slot(0).o = shared;
    p->slot(1).o = shared;
    return p;
  }
  // Deletes a pair, shared leaf and all.
  static void deletePair(ZavuvivivuEvent* p) {
    // Clearing the second slot leaves a single path to the shared leaf, so deepDelete cannot reach
    // and free it twice. Pairs with two separate leaves are left as they are.
    if (p->slot(0).o == p->slot(1).o) p->slot(1).o = nullptr;
    p->deepDelete();
  }

  static ZavuvivivuEvent* extraEvent(int64_t i, std::vector<std::pair<const char*, const char*>> entries) {
    ZavuvivivuEvent* e = ZavuvivivuEvent::factory(extra, ZavuvivivuObjectBase::nullArgs);
    e->slot(0) = ZavuvivivuValue::fromInt(i);
    // The dictionary is already there after factory, so entries are added to it and the slot is
    // not assigned.
    auto* dict = static_cast<ZavuvivivuDictionary*>(e->slot(1).o);
    for (auto& [key, value] : entries) dict->add(string(key), string(value), false, nullptr, false);
    return e;
  }

  // The types of the suite, made once.
  static inline ZavuvivivuEventType *c = nullptr, *b = nullptr, *leaf = nullptr, *pair = nullptr, *extra = nullptr;
};

TEST_F(ZavuvivivuEventFormsTest, TextIsTheNameAndTheFieldsWithoutBlanks) {
  ZavuvivivuEvent* e = ZavuvivivuEvent::factory(b, ZavuvivivuObjectBase::nullArgs);
  e->slot(0) = ZavuvivivuValue::fromInt(3);
  e->slot(1) = ZavuvivivuValue::fromInt(4);
  // Slot 2 was never set, yet it prints as C(): factory fills an event-typed field with an empty
  // event of its type.
  EXPECT_EQ("a.B(3,4,C())", text(e));
  e->deepDelete();
}

TEST_F(ZavuvivivuEventFormsTest, SharedEventIsWrittenOnceThenByBackReference) {
  ZavuvivivuEvent* p = sharedPair();
  // The leaf is written out in full at its first use, and the second field refers to it as @1. Its
  // unset any field prints as any().
  EXPECT_EQ("FFPair(FFLeaf(7,any()),@1)", text(p));

  StringBuffer verbose;
  pair->toStringVerbose(ZavuvivivuValue::fromObject(p), verbose);
  EXPECT_EQ("\t\t\t\tfirst = FFLeaf(7,any())\n\t\t\t\tsecond = @1\n\n", std::string(verbose.data, verbose.size));
  // Both walks leave the graph at rest.
  EXPECT_EQ(0u, p->getIndex());
  // A leftover index could make a later walk take the leaf for one already written.
  EXPECT_EQ(0u, p->slot(0).o->getIndex());

  // The text reads back into one shared leaf.
  const std::string line = text(p);
  const char* cursor = line.c_str();
  // Handed to the parser through args so that @1 in the text can be tied to the leaf read before
  // it.
  ZavuvivivuType::StringParseArgs::AliasVector aliases;
  ZavuvivivuType::StringParseArgs args(&cursor, ZavuvivivuObjectBase::nullArgs, &aliases, nullptr);
  ZavuvivivuValue read;
  pair->parse(read, args);
  auto* copy = static_cast<ZavuvivivuEvent*>(read.o);
  // Compares pointers, not contents: two equal but separate leaves would fail here.
  EXPECT_EQ(copy->slot(0).o, copy->slot(1).o);
  EXPECT_EQ(line, text(copy));
  deletePair(copy);
  deletePair(p);
}

TEST_F(ZavuvivivuEventFormsTest, DataIsAMapOfFieldsNamedOnlyWhenAsked) {
  ZavuvivivuEvent* e = ZavuvivivuEvent::factory(b, ZavuvivivuObjectBase::nullArgs);
  e->slot(0) = ZavuvivivuValue::fromInt(3);
  for (bool tagged : {false, true}) {
    SCOPED_TRACE(tagged);
    ZavuvivivuType::DataSerialiseArgs options;
    // The flag decides whether maps carry their type's name. The entries are the same either way,
    // so the checks on size and values sit outside the branch.
    options.typeTagged = tagged;
    data_t datum = b->toDataGraph(ZavuvivivuValue::fromObject(e), options);
    const conn::map_t& map = conn::get<conn::map_t>(datum);
    EXPECT_EQ(3u, map.size());
    EXPECT_EQ(3, conn::get<int64_t>(map.find(data_t("x"))->second));
    const conn::map_t& nested = conn::get<conn::map_t>(map.find(data_t("c"))->second);
    EXPECT_EQ(0u, nested.size());
    if (tagged) {
      EXPECT_STREQ("a.B", map.name());
      EXPECT_STREQ("C", nested.name());
    } else {
      EXPECT_EQ(nullptr, map.name());
      EXPECT_EQ(0u, nested.capacity());  // no fields, no name: no storage
    }
    // ... and reads back as an equal event.
    ZavuvivivuType::DataParseArgs args(datum, ZavuvivivuObjectBase::nullArgs, false);
    ZavuvivivuValue back;
    b->parse(back, args);
    // back is a separate object holding equal values, which is why it is deleted inside the loop
    // while e lives on for the next round.
    EXPECT_TRUE(b->equalImpl(ZavuvivivuValue::fromObject(e), back));
    back.o->deepDelete();
  }
  e->deepDelete();

  // An empty datum, parsed with the last argument true, yields a default event: zero for both
  // integers and an empty C, so a.B(0,0,C()).
  data_t none;
  ZavuvivivuType::DataParseArgs defaults(none, ZavuvivivuObjectBase::nullArgs, true);
  ZavuvivivuValue fresh;
  b->parse(fresh, defaults);
  EXPECT_EQ("a.B(0,0,C())", text(static_cast<ZavuvivivuEvent*>(fresh.o)));
  fresh.o->deepDelete();
}

TEST_F(ZavuvivivuEventFormsTest, ExtraFieldsBecomeEntriesOfTheEventsMap) {
  ZavuvivivuEvent* e = extraEvent(1, {{"k", "v"}, {"l", "w"}});
  ZavuvivivuType::DataSerialiseArgs flat;
  flat.extraFields = true;
  data_t datum = extra->toDataGraph(ZavuvivivuValue::fromObject(e), flat);
  const conn::map_t& map = conn::get<conn::map_t>(datum);
  // The three entries are the field i and the keys k and l; the dictionary's own name disappears
  // from the map.
  EXPECT_EQ(3u, map.size());
  EXPECT_TRUE(map.find(data_t("extras")) == map.end());
  EXPECT_EQ("w", conn::get<std::string>(map.find(data_t("l"))->second));

  // Without the flag the dictionary is one field under its own name.
  data_t plain = extra->toDataGraph(ZavuvivivuValue::fromObject(e), ZavuvivivuType::DataSerialiseArgs());
  const conn::map_t& plainMap = conn::get<conn::map_t>(plain);
  // Here the two entries are i and extras, and the latter is a nested map holding k and l.
  EXPECT_EQ(2u, plainMap.size());
  EXPECT_EQ(2u, conn::get<conn::map_t>(plainMap.find(data_t("extras"))->second).size());
  e->deepDelete();

  // The dictionary key "i" equals the name of the integer field, so flattening would need two
  // entries under one key.
  ZavuvivivuEvent* clash = extraEvent(1, {{"i", "v"}});
  try {
    extra->toDataGraph(ZavuvivivuValue::fromObject(clash), flat);
    // Reached when no exception was thrown, so a silent conversion fails the test.
    ADD_FAILURE() << "converted";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ("Dropping event as ambiguous conflict between extraFieldDict and field for \"i\"", error.what());
  }
  // The walk's mark must be cleared on the exception path too, not just after a successful
  // conversion.
  EXPECT_EQ(0u, clash->getIndex());
  clash->deepDelete();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
