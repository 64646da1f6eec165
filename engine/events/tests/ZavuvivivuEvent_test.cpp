/*
 * Checks the events themselves: which class the factory picks, who owns and counts an event, how
 * it passes through collections, and how it is copied, walked, hashed and released. The fixture
 * builds the types, and events come from ZavuvivivuEvent::factory either without an owner, to be
 * released by the test, or with an MThread as owner. Collection tests root an event in the owner
 * and read it back through that variable, since a collection may move it. Walks over linked events
 * leave marks that endWalk clears before the next walk.
 */
#include "events/ZavuvivivuEvent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuDictionary.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "types/ZavuvivivuObjectBaseType.h"
#include "types/ZavuvivivuOptional.h"
#include "types/ZavuvivivuOptionalType.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuSequenceType.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

class ZavuvivivuEventTest : public ::testing::Test {
 protected:
  // The static flag keeps a repeated run from initialising the types twice in one process.
  static void SetUpTestSuite() {
    NameStore::makingBuiltins = false;
    static bool initialised = false;
    if (!initialised) {
      initialised = true;
      ZavuvivivuType::initialiseTypes();
    }
  }

  // Owners and contexts are locals of the tests and are destroyed before this runs, so no owner
  // outlives the types of its events. The reverse order deletes a type before the earlier types it
  // refers to.
  void TearDown() override {
    NameStore::Locker locked;
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) delete *it;
  }

  // An active event type with n integer fields.
  ZavuvivivuEventType* integers(unsigned n) {
    // Each call makes a new type, so two calls with the same n give two types of one name.
    std::vector<ZavuvivivuType*> fields(n, ZavuvivivuType::integerType);
    return make("Ints" + std::to_string(n), fields);
  }

  // An active event type whose fields are: an integer, a string, and
  // `links` fields that refer to other events (typed `any`, or of the type
  // itself when selfTyped).
  ZavuvivivuEventType* node(const std::string& name, unsigned links, bool selfTyped = false) {
    NameStore::Locker locked;
    auto* type = new ZavuvivivuEventType("Evt" + name, NameStore::root);
    type->addMember(new ZavuvivivuMember("value", ZavuvivivuType::integerType));
    type->addMember(new ZavuvivivuMember("label", ZavuvivivuType::stringType));
    // The links start at slot 2, after value and label, which is why the tests write slot(2) and
    // slot(3). A self-typed link refers to the type while it is still being built; activation
    // follows once the members are complete.
    for (unsigned i = 0; i < links; ++i) {
      type->addMember(
          new ZavuvivivuMember(("link" + std::to_string(i)).c_str(), selfTyped ? type : ZavuvivivuType::anyType));
    }
    type->activate();
    made_.push_back(type);
    return type;
  }

  // Field i is named f followed by i and has the type fields[i], so the slots of an event follow
  // the order of the list.
  ZavuvivivuEventType* make(const std::string& name, const std::vector<ZavuvivivuType*>& fields) {
    NameStore::Locker locked;
    auto* type = new ZavuvivivuEventType("Evt" + name, NameStore::root);
    for (unsigned i = 0; i < fields.size(); ++i) {
      type->addMember(new ZavuvivivuMember(("f" + std::to_string(i)).c_str(), fields[i]));
    }
    type->activate();
    made_.push_back(type);
    return type;
  }

  // Passes no values, so the field types build the defaults, including nested objects. The event
  // starts with one executor reference, which the caller gives up with decrExecRefCount.
  static ZavuvivivuEvent* unowned(ZavuvivivuEventType* type) {
    return ZavuvivivuEvent::factory(type, ZavuvivivuObjectBase::nullArgs);
  }

  // A bare event of the node type (all links null); deleted by the test.
  static ZavuvivivuEvent* bare(ZavuvivivuEventType* type, int64_t value) {
    // Passing the zero values keeps the factory from building defaults, so label and the links are
    // null and a test can overwrite a link without losing an object.
    ZavuvivivuEvent* e = ZavuvivivuEvent::factory(type, ZavuvivivuObjectBase::nullArgs, type->getZeroValues());
    e->slot(0) = ZavuvivivuValue::fromInt(value);
    return e;
  }

  std::vector<ZavuvivivuEventType*> made_;
};

enum class Variant { kD, kCoal4, kCoal8, kCoal16, kPersistent };

// The persistent class is tried first, so an event that would also pass one of the later casts
// still counts as persistent. If no cast succeeds, the expectation fails and kD is returned all
// the same.
Variant variantOf(ZavuvivivuEvent* e) {
  if (dynamic_cast<PersistentEvent*>(e) != nullptr) return Variant::kPersistent;
  if (dynamic_cast<ZavuvivivuEventCoal<4>*>(e) != nullptr) return Variant::kCoal4;
  if (dynamic_cast<ZavuvivivuEventCoal<8>*>(e) != nullptr) return Variant::kCoal8;
  if (dynamic_cast<ZavuvivivuEventCoal<16>*>(e) != nullptr) return Variant::kCoal16;
  EXPECT_NE(nullptr, dynamic_cast<ZavuvivivuEventD*>(e));
  return Variant::kD;
}

// Outside a pile the class follows the field count: 1 to 4 fields fit the block for 4, 5 to 8 the
// one for 8, 9 to 16 the one for 16, while 0 and 17 or more give the general class. In a pile the
// general class is used at every count tested, and a persistent owner gives a persistent event.
TEST_F(ZavuvivivuEventTest, VariantFollowsFieldCountOwnerAndPile) {
  MThread plain(nullptr, nullptr, false);
  MThread persistent(nullptr, nullptr, true);
  const CorrObjBaseConstructorArgs inPile = MThread::getCorrObjConsArgs(&plain);
  // Names an owner but no pile, to show that the pile and not the owner changes the class.
  const CorrObjBaseConstructorArgs ownedApart(&plain, nullptr, true);
  const CorrObjBaseConstructorArgs persistentArgs = MThread::getCorrObjConsArgs(&persistent);
  ASSERT_NE(nullptr, inPile.pile);
  const struct {
    unsigned fields;
    Variant unowned;
  } cases[] = {{0, Variant::kD},      {1, Variant::kCoal4},  {4, Variant::kCoal4},   {5, Variant::kCoal8},
               {8, Variant::kCoal8},  {9, Variant::kCoal16}, {16, Variant::kCoal16}, {17, Variant::kD},
               {40, Variant::kD}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    ZavuvivivuEventType* type = integers(c.fields);

    ZavuvivivuEvent* free = unowned(type);
    EXPECT_EQ(c.unowned, variantOf(free));
    EXPECT_EQ(c.fields, free->numFields());
    // An event without fields has no slot array, so slots() may be null.
    if (c.fields == 0) {
      EXPECT_EQ(nullptr, free->slots());
    }
    for (unsigned i = 0; i < c.fields; ++i) EXPECT_EQ(0, free->slot(i).i);
    free->decrExecRefCount();

    EXPECT_EQ(c.unowned, variantOf(ZavuvivivuEvent::factory(type, ownedApart)));
    // Eight integers would fit a block for 8, yet an event in the pile is of the general class for
    // that count too.
    ZavuvivivuEvent* pileEvent = ZavuvivivuEvent::factory(type, inPile);
    EXPECT_EQ(Variant::kD, variantOf(pileEvent));
    EXPECT_EQ(inPile.pile, pileEvent->getPile());
    EXPECT_EQ(Variant::kPersistent, variantOf(ZavuvivivuEvent::factory(type, persistentArgs)));
  }
}

// An event outside the pile is charged to its owner as a whole block: 3 fields cost the full block
// for 4. Beyond 16 fields the charge is exact, the object plus one value per field, and without
// fields it is the object alone.
TEST_F(ZavuvivivuEventTest, OwnerCountsBlocksOutsideItsPileUntilCollected) {
  const struct {
    unsigned fields;
    std::size_t bytes;
  } cases[] = {{3, ZavuvivivuEventCoal<4>::kBlockSize},
               {6, ZavuvivivuEventCoal<8>::kBlockSize},
               {12, ZavuvivivuEventCoal<16>::kBlockSize},
               {17, sizeof(ZavuvivivuEventD) + 17 * sizeof(ZavuvivivuValue)},
               {0, sizeof(ZavuvivivuEventD)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    ZavuvivivuEventType* type = integers(c.fields);
    // A new owner for each row makes its total start from nothing, so the total is the cost of one
    // event.
    MThread owner(nullptr, nullptr, false);
    ZavuvivivuEvent::factory(type, CorrObjBaseConstructorArgs(&owner, nullptr, true));
    EXPECT_EQ(static_cast<long>(c.bytes), owner.sizeTotal());
    ZavuvivivuEvent::factory(type, MThread::getCorrObjConsArgs(&owner));  // in the pile: not counted
    EXPECT_EQ(static_cast<long>(c.bytes), owner.sizeTotal());
    // The event was never made a variable of the owner, so the collection frees it and the total
    // returns to 0. This shows that the amount charged and the amount given back agree.
    owner.reallygc();  // nothing is rooted: the counted event goes
    EXPECT_EQ(0, owner.sizeTotal());
  }
}

// The tail is reached just through the head's link, so its value shows that marking follows the
// slots of a moved event. Time and transport mode lie outside the slots and must be carried along
// as well.
TEST_F(ZavuvivivuEventTest, PileEventSurvivesCollectionsWithItsFields) {
  ZavuvivivuEventType* type = node("GcNode", 1);
  MThread owner(nullptr, nullptr, false);
  const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(&owner);
  ZavuvivivuEvent* head = ZavuvivivuEvent::factory(type, args, type->getZeroValues());
  ZavuvivivuEvent* tail = ZavuvivivuEvent::factory(type, args, type->getZeroValues());
  head->slot(0) = ZavuvivivuValue::fromInt(1);
  tail->slot(0) = ZavuvivivuValue::fromInt(2);
  head->slot(2) = ZavuvivivuValue::fromObject(tail);
  head->setTime(7.5);
  head->setTransType(ZavuvivivuEvent::kEnqueuedTo);
  // Registers the head together with the mark function of its type. The returned number, and not
  // the pointer, identifies the event from here on.
  unsigned root = owner.addVariable(type, type->getMarkFunction(), ZavuvivivuValue::fromObject(head));
  for (int round = 0; round < 3; ++round) {  // copied, copied again, promoted
    SCOPED_TRACE(round);
    owner.reallygc();
    // Fetched anew after each collection, because head and tail may point at places the events
    // have left.
    auto* moved = static_cast<ZavuvivivuEvent*>(owner.variable(root).o);
    ASSERT_NE(nullptr, moved);
    EXPECT_EQ(1, moved->slot(0).i);
    EXPECT_EQ(7.5, moved->getTime());
    EXPECT_EQ(ZavuvivivuEvent::kEnqueuedTo, moved->getTransType());
    auto* next = static_cast<ZavuvivivuEvent*>(moved->slot(2).o);
    ASSERT_NE(nullptr, next);
    EXPECT_EQ(2, next->slot(0).i);
  }
}

TEST_F(ZavuvivivuEventTest, DefaultsOfATypeThatHoldsItselfFailCleanly) {
  ZavuvivivuEventType* type = node("Endless", 1, true);  // each default holds another default
  // Building the default link needs another event of the same type, and so on without end. The
  // factory must report this by an exception instead of running out of stack. With zero values the
  // link would be null and the question would not arise.
  EXPECT_THROW(unowned(type), ZavuvivivuException);
}

// Two variables hold the same event, so a collection meets it twice. If each meeting made a copy,
// a change through one variable would no longer be seen through the other.
TEST_F(ZavuvivivuEventTest, PileEventReachedTwiceStaysOneEvent) {
  ZavuvivivuEventType* type = node("GcShared", 1);
  MThread owner(nullptr, nullptr, false);
  const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(&owner);
  ZavuvivivuEvent* shared = ZavuvivivuEvent::factory(type, args, type->getZeroValues());
  ZavuvivivuEvent* inner = ZavuvivivuEvent::factory(type, args, type->getZeroValues());
  inner->slot(0) = ZavuvivivuValue::fromInt(5);
  shared->slot(2) = ZavuvivivuValue::fromObject(inner);
  unsigned first = owner.addVariable(type, type->getMarkFunction(), ZavuvivivuValue::fromObject(shared));
  unsigned second = owner.addVariable(type, type->getMarkFunction(), ZavuvivivuValue::fromObject(shared));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    owner.reallygc();
    // Identity is checked in every round, since the event may be handled differently on each
    // collection. The test stops here on a difference, as the checks below look through the first
    // variable alone.
    ASSERT_EQ(owner.variable(first).o, owner.variable(second).o);
    auto* moved = static_cast<ZavuvivivuEvent*>(owner.variable(first).o);
    auto* next = static_cast<ZavuvivivuEvent*>(moved->slot(2).o);
    ASSERT_NE(nullptr, next);
    EXPECT_EQ(5, next->slot(0).i);
  }
}

// Where a collected instance may keep an event: the container type around
// the event type, the value the instance holds, and the way to the event
// in it. The dictionary's entries were always marked by their types' mark
// functions; the others reached the events but not what they hold.
struct HeldEventCase {
  const char* name;
  // These are plain function pointers, so the lambdas in the table may capture nothing and get
  // what they need as arguments.
  ZavuvivivuType* (*containerOf)(ZavuvivivuEventType* type);
  ZavuvivivuValue (*hold)(ZavuvivivuType* container, ZavuvivivuEvent* event, MThread& owner);
  // Starts from the root's current value on each call, because both the container and the event
  // may have moved since the last one.
  ZavuvivivuEvent* (*reach)(ZavuvivivuValue held);
};

// The lock lasts for this call. In sequenceOf(sequenceOf(t)) the inner call has returned and
// released it before the outer one takes it.
ZavuvivivuType* sequenceOf(ZavuvivivuType* element) {
  NameStore::Locker locked;
  return ZavuvivivuSequenceType::getSequenceType(element, nullptr);
}

// container is the type of the sequence itself, not of its element. The sequence starts empty and
// belongs to the same owner as the element put into it.
ZavuvivivuValue inSequence(ZavuvivivuType* container, ZavuvivivuValue element, MThread& owner) {
  ZavuvivivuSequence* s = ZavuvivivuSequence::factory(container, MThread::getCorrObjConsArgs(&owner), 0, false);
  s->append(element, &owner);
  return ZavuvivivuValue::fromObject(s);
}

// Reads element 0 without checking the length; the sequences here hold exactly one element.
ZavuvivivuValue firstOf(ZavuvivivuValue sequence) { return (*static_cast<ZavuvivivuSequence*>(sequence.o))[0]; }

// The rows differ in how much the container's type says about its content. The sequence of any
// does not name the event type, so marking has to learn it from the value; the sequence of
// sequences puts one more container between the root and the event.
const HeldEventCase kHeldEventCases[] = {
    {"sequence", [](ZavuvivivuEventType* t) { return sequenceOf(t); },
     [](ZavuvivivuType* c, ZavuvivivuEvent* e, MThread& o) { return inSequence(c, ZavuvivivuValue::fromObject(e), o); },
     [](ZavuvivivuValue v) { return static_cast<ZavuvivivuEvent*>(firstOf(v).o); }},
    {"optional",
     [](ZavuvivivuEventType* t) -> ZavuvivivuType* {
       NameStore::Locker locked;
       return ZavuvivivuOptionalType::getOptionalType(t, nullptr);
     },
     [](ZavuvivivuType* c, ZavuvivivuEvent* e, MThread& o) {
       ZavuvivivuValue v = ZavuvivivuValue::fromObject(e);
       return ZavuvivivuValue::fromObject(ZavuvivivuOptional::factory(&v, c, &o));
     },
     [](ZavuvivivuValue v) { return static_cast<ZavuvivivuEvent*>(static_cast<ZavuvivivuOptional*>(v.o)->getValue().o); }},
    {"sequenceOfAny", [](ZavuvivivuEventType*) { return sequenceOf(ZavuvivivuType::anyType); },
     [](ZavuvivivuType* c, ZavuvivivuEvent* e, MThread& o) { return inSequence(c, ZavuvivivuValue::fromObject(e), o); },
     [](ZavuvivivuValue v) { return static_cast<ZavuvivivuEvent*>(firstOf(v).o); }},
    {"sequenceOfSequences", [](ZavuvivivuEventType* t) { return sequenceOf(sequenceOf(t)); },
     [](ZavuvivivuType* c, ZavuvivivuEvent* e, MThread& o) {
       // c is the outer type. The inner sequence needs the element type, so it is built first and
       // then appended to the outer one.
       ZavuvivivuType* inner = static_cast<ZavuvivivuSequenceType*>(c)->getElementType();
       return inSequence(c, inSequence(inner, ZavuvivivuValue::fromObject(e), o), o);
     },
     [](ZavuvivivuValue v) { return static_cast<ZavuvivivuEvent*>(firstOf(firstOf(v)).o); }},
    {"dictionary",
     [](ZavuvivivuEventType* t) -> ZavuvivivuType* {
       NameStore::Locker locked;
       return ZavuvivivuDictionaryType::getDictionaryType(ZavuvivivuType::integerType, t, nullptr);
     },
     [](ZavuvivivuType* c, ZavuvivivuEvent* e, MThread& o) {
       auto* d = ZavuvivivuDictionary::make(static_cast<ZavuvivivuDictionaryType*>(c), MThread::getCorrObjConsArgs(&o));
       d->set(ZavuvivivuValue::fromInt(1), ZavuvivivuValue::fromObject(e), &o);
       return ZavuvivivuValue::fromObject(d);
     },
     [](ZavuvivivuValue v) {
       MThread* none = nullptr;
       // Looks up key 1, the single key that hold stored; no owner is passed for reading.
       return static_cast<ZavuvivivuEvent*>(static_cast<ZavuvivivuDictionary*>(v.o)->get(ZavuvivivuValue::fromInt(1), none).o);
     }},
};

// An event kept in a container by a plain or a persistent instance keeps
// the strings of its fields through the collections that copy, promote
// and keep it: a string built at run time (the owner's shared object) and a
// concatenation (a node in the owner's pile whose parts only it holds).
// Each collection that missed them freed them; the strings made after each
// collection take their blocks, so a freed field reads another text.
TEST_F(ZavuvivivuEventTest, EventsHeldInContainersKeepTheStringsTheyHoldThroughCollections) {
  ZavuvivivuEventType* type = make("Held", {ZavuvivivuType::stringType, ZavuvivivuType::stringType});
  // Five containers and two kinds of owner make ten runs. Each has its own owner, so strings left
  // over from one run cannot hide a loss in another.
  for (const HeldEventCase& c : kHeldEventCases) {
    for (bool persistent : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (persistent ? " of a persistent instance" : " of a plain instance"));
      MThread owner(nullptr, nullptr, persistent);
      const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(&owner);
      ZavuvivivuType* container = c.containerOf(type);
      // Both string fields start as null and are filled below, so no default strings have to be
      // given up.
      ZavuvivivuEvent* event = ZavuvivivuEvent::factory(type, args, type->getZeroValues());
      event->slot(0) = ZavuvivivuValue::fromObject(ZavuvivivuString::create("built", args, false));
      ZavuvivivuString* part = ZavuvivivuString::create("7", args, false);
      // This form of create joins two strings. Nothing but the event's slot refers to the result,
      // so the parts survive just if marking goes from the container to the event and on into the
      // string.
      event->slot(1) = ZavuvivivuValue::fromObject(
          ZavuvivivuString::create(ZavuvivivuString::create("item", args, true), part, args));
      // The variable is registered with the container's type and mark function, not the event's,
      // so the event has to be found through the container.
      const unsigned root = owner.addVariable(container, ZavuvivivuObjectBaseType::markFunctionOf(container),
                                              c.hold(container, event, owner));
      for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        owner.setMayNeedGC();
        owner.reallygc();
        // The lengths matter: "other" is as long as "built" and "x" as long as "7", so a block
        // freed too early is likely to be taken again and show the wrong text.
        for (const char* other : {"other", "x", "other", "y"}) ZavuvivivuString::create(other, args, false);
        ZavuvivivuEvent* kept = c.reach(owner.variable(root));
        ASSERT_NE(nullptr, kept);
        auto* built = static_cast<ZavuvivivuString*>(kept->slot(0).o);
        auto* joined = static_cast<ZavuvivivuString*>(kept->slot(1).o);
        EXPECT_STREQ("built", built->getText());
        // The collection that reached the node left its joined string in
        // the slot.
        EXPECT_NE(ZavuvivivuString::kConcat, joined->allocStrategy());
        // Both parts must still be right here: "item" and "7" read as item7, and a lost "7" would
        // change the last character.
        EXPECT_STREQ("item7", joined->getText());
      }
    }
  }
}

TEST_F(ZavuvivivuEventTest, NewEventsTakeTheOwnersContextTime) {
  ZavuvivivuEventType* type = integers(2);
  // Declared before the owner, so it is destroyed after it and the owner's pointer to it stays
  // valid.
  Context context("event time");
  context.setTime(1234.5);
  MThread owner(nullptr, &context, false);
  ZavuvivivuEvent* owned = ZavuvivivuEvent::factory(type, MThread::getCorrObjConsArgs(&owner));
  EXPECT_EQ(1234.5, owned->getTime());
  // Without an owner there is no context to take the time from, so it stays 0.0.
  ZavuvivivuEvent* free = unowned(type);
  EXPECT_EQ(0.0, free->getTime());
  free->decrExecRefCount();
}

// A mode answers two questions, whether the event is external and whether it is enqueued.
// setExternal changes the first and keeps the second: an enqueued event moves between kEnqueued
// and kEnqueuedTo, any other ends as kExternal or kRouted.
TEST_F(ZavuvivivuEventTest, TransportModes) {
  using E = ZavuvivivuEvent;
  const struct {
    E::EventTransMode mode;
    const char* text;
    bool external;
    bool enqueued;
    E::EventTransMode afterExternal;  // setExternal(true)
    E::EventTransMode afterInternal;  // setExternal(false)
  } cases[] = {
      {E::kRouted, "routed", false, false, E::kExternal, E::kRouted},
      {E::kRoutedExternal, "routed external", true, false, E::kExternal, E::kRouted},
      {E::kEnqueued, "enqueued", true, true, E::kEnqueued, E::kEnqueuedTo},
      {E::kEnqueuedTo, "enqueued-to", false, true, E::kEnqueued, E::kEnqueuedTo},
      {E::kExternal, "external", true, false, E::kExternal, E::kRouted},
  };
  ZavuvivivuEvent* e = unowned(integers(1));
  EXPECT_EQ(E::kRouted, e->getTransType());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    e->setTransType(c.mode);
    EXPECT_STREQ(c.text, e->getTransTypeDesc());
    EXPECT_EQ(c.external, e->isExternal());
    EXPECT_EQ(c.enqueued, e->isEnqueued());
    e->setExternal(true);
    EXPECT_EQ(c.afterExternal, e->getTransType());
    // The call above has changed the mode, so it is set back before the other direction is tried.
    e->setTransType(c.mode);
    e->setExternal(false);
    EXPECT_EQ(c.afterInternal, e->getTransType());
    // kRoutedExternal gives the same two answers as kExternal, external and not enqueued.
    // transModeOf can return one mode for that pair, and it is kExternal, so this row cannot make
    // the round trip.
    if (c.mode != E::kRoutedExternal) {
      EXPECT_EQ(c.mode, E::transModeOf(c.external, c.enqueued));
    }
  }
  e->setTransType(static_cast<E::EventTransMode>(9));
  EXPECT_STREQ("", e->getTransTypeDesc());
  e->decrExecRefCount();

  CorrObjBaseConstructorArgs enqueue(nullptr);
  // The flag in the arguments decides the mode at creation, so the event is kEnqueuedTo without a
  // later call to setTransType.
  enqueue.forEnqueue = true;
  ZavuvivivuEvent* queued = ZavuvivivuEvent::factory(integers(1), enqueue);
  EXPECT_EQ(E::kEnqueuedTo, queued->getTransType());
  queued->decrExecRefCount();
}

// Values passed to the factory go into the slots unchanged: an object keeps its address and is
// neither copied nor checked against the field's type, as the event put into a string field shows.
TEST_F(ZavuvivivuEventTest, FactoryWithValuesTakesTheSlotsAsGiven) {
  ZavuvivivuEventType* type = node("Values", 0);
  ZavuvivivuValue values[2];
  values[0] = ZavuvivivuValue::fromInt(-4);
  ZavuvivivuEvent* label = unowned(type);  // any object value will do
  values[1] = ZavuvivivuValue::fromObject(label);
  ZavuvivivuEvent* e = ZavuvivivuEvent::factory(type, ZavuvivivuObjectBase::nullArgs, values);
  EXPECT_EQ(-4, e->slot(0).i);
  EXPECT_EQ(label, e->slot(1).o);
  // Empties the slot before the release. Otherwise the event would give up label together with its
  // own fields, and the release of label below would be one too many.
  e->slot(1) = ZavuvivivuValue();
  e->decrExecRefCount();
  label->decrExecRefCount();
}

// Without given values, each field's type makes its default: the string field holds a string
// object and not null, the event field holds a complete event of the inner type, and the float is
// 0.0.
TEST_F(ZavuvivivuEventTest, DefaultFieldsAreInitialisedByTheirTypes) {
  ZavuvivivuEventType* inner = integers(2);
  ZavuvivivuEventType* outer = make("Outer", {ZavuvivivuType::stringType, inner, ZavuvivivuType::floatType});
  ZavuvivivuEvent* e = unowned(outer);
  ASSERT_NE(nullptr, e->slot(0).o);
  EXPECT_STREQ("", static_cast<ZavuvivivuString*>(e->slot(0).o)->v_getText());
  auto* nested = static_cast<ZavuvivivuEvent*>(e->slot(1).o);
  ASSERT_NE(nullptr, nested);
  EXPECT_EQ(inner, nested->getType());
  EXPECT_EQ(0.0, e->slot(2).f);
  e->decrExecRefCount();  // the last reference deep-deletes the nested values too
}

TEST_F(ZavuvivivuEventTest, ExecutorReferencesDeleteOnTheLastOne) {
  ZavuvivivuEvent* e = unowned(integers(4));
  // The creator holds the first reference. Adding two gives 3, so it takes three decrements in
  // total, and the third one deletes the event.
  EXPECT_EQ(1u, e->getExecRefCount());
  e->incrExecRefCount(2);
  EXPECT_EQ(3u, e->getExecRefCount());
  e->decrExecRefCount();
  e->decrExecRefCount();
  EXPECT_EQ(1u, e->getExecRefCount());
  EXPECT_TRUE(e->isObject());
  EXPECT_EQ(1, e->getExecutorType());
  // An event without a persistent owner has no persisted form to offer here, and the call answers
  // with null.
  EXPECT_EQ(nullptr, e->copyToPersisted(nullptr, ZavuvivivuObjectBase::nullArgs));
  e->decrExecRefCount();  // freed (ASan would report a leak otherwise)
}

// The last reference of an event whose object fields are all strings gives
// up one hold per field, a string held by two fields twice, and leaves the
// holds of others; an event with any other object field is walked as a
// graph. In both cases everything the event alone held goes.
TEST_F(ZavuvivivuEventTest, LastReferenceGivesUpEachStringFieldsHold) {
  ZavuvivivuEventType* flat = make("Flat", {ZavuvivivuType::stringType, ZavuvivivuType::integerType,
                                            ZavuvivivuType::stringType, ZavuvivivuType::stringType});
  ZavuvivivuEventType* nested = make("NestedFlat", {ZavuvivivuType::stringType, flat});
  EXPECT_TRUE(flat->objectFieldsAreStrings());
  // A type without object fields counts as well, since there is nothing in it but what needs no
  // walk.
  EXPECT_TRUE(integers(2)->objectFieldsAreStrings());
  EXPECT_FALSE(nested->objectFieldsAreStrings());

  const CorrObjBaseConstructorArgs& none = ZavuvivivuObjectBase::nullArgs;
  ZavuvivivuString* kept = ZavuvivivuString::create("kept", none, false);
  ZavuvivivuValue values[4];
  // Copying this string without an owner adds a hold to it instead of making new text. The two
  // fields and the test's own pointer make the count of 3 checked below.
  values[0] = ZavuvivivuValue::fromObject(kept->copyAcyclic(none));
  values[1] = ZavuvivivuValue::fromInt(7);
  values[2] = ZavuvivivuValue::fromObject(kept->copyAcyclic(none));
  values[3] = ZavuvivivuValue::fromObject(ZavuvivivuString::create("own", none, false));
  ZavuvivivuEvent* e = ZavuvivivuEvent::factory(flat, none, values);
  EXPECT_EQ(3u, kept->getRefCount());
  // A decrement that is not the last must leave the strings alone, so the count stays at 3.
  e->incrExecRefCount(1);
  e->decrExecRefCount();
  EXPECT_EQ(3u, kept->getRefCount());
  e->decrExecRefCount();  // "own" goes with it (ASan would report a leak otherwise)
  EXPECT_EQ(1u, kept->getRefCount());

  // The first event gave up these holds, so the object entries are filled again for the next one;
  // the integer in entry 1 is still usable.
  values[0] = ZavuvivivuValue::fromObject(kept->copyAcyclic(none));
  values[2] = ZavuvivivuValue::fromObject(kept->copyAcyclic(none));
  values[3] = ZavuvivivuValue::fromObject(ZavuvivivuString::create("own", none, false));
  ZavuvivivuEvent* inner = ZavuvivivuEvent::factory(flat, none, values);
  ZavuvivivuValue outerValues[2] = {ZavuvivivuValue::fromObject(kept->copyAcyclic(none)),
                                    ZavuvivivuValue::fromObject(inner)};
  ZavuvivivuEvent* outer = ZavuvivivuEvent::factory(nested, none, outerValues);
  // The test holds one, the inner event two and the outer event one. Releasing the outer event
  // must give up three of the four through the walk.
  EXPECT_EQ(4u, kept->getRefCount());
  outer->decrExecRefCount();
  EXPECT_EQ(1u, kept->getRefCount());
  ZavuvivivuString::release(kept);
}

// a and b refer to each other, so the walk needs a way to stop. Stopping where the time already
// equals the new one fails for NaN, which differs from itself, and stops too early if just the
// first event has that time.
TEST_F(ZavuvivivuEventTest, DeepSetTimeStopsOnCycles) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ZavuvivivuEventType* type = node("Timed", 1);
  // Table: the two events' starting times and the time set.
  const struct {
    double a, b, t;
  } cases[] = {{0.0, 0.0, 5.0}, {nan, nan, nan}, {0.0, 3.0, nan}, {nan, 1.0, 2.0}, {4.0, 4.0, 4.0}};
  for (const auto& c : cases) {
    ZavuvivivuEvent* a = bare(type, 1);
    ZavuvivivuEvent* b = bare(type, 2);
    a->slot(2) = ZavuvivivuValue::fromObject(b);
    b->slot(2) = ZavuvivivuValue::fromObject(a);
    a->setTime(c.a);
    b->setTime(c.b);
    a->deepSetTime(c.t);  // returns: no endless recursion through the cycle
    for (ZavuvivivuEvent* e : {a, b}) {
      // NaN does not compare equal to itself, so an ordinary equality check would fail even with
      // the right time set.
      if (std::isnan(c.t)) {
        EXPECT_TRUE(std::isnan(e->getTime()));
      } else {
        EXPECT_EQ(c.t, e->getTime());
      }
    }
    a->deepDelete();  // both, once each
  }
}

// The copy gets its own event behind the link, with time and transport mode carried over at the
// top. This kind of copy is meant for graphs without cycles, and b accordingly has no link back.
TEST_F(ZavuvivivuEventTest, AcyclicCopyDuplicatesObjectFields) {
  ZavuvivivuEventType* type = node("Acyclic", 1);
  ZavuvivivuEvent* a = bare(type, 1);
  ZavuvivivuEvent* b = bare(type, 2);
  a->slot(2) = ZavuvivivuValue::fromObject(b);
  a->setTime(3.0);
  a->setTransType(ZavuvivivuEvent::kExternal);
  auto* copy = static_cast<ZavuvivivuEvent*>(a->copyAcyclic(ZavuvivivuObjectBase::nullArgs));
  EXPECT_NE(a, copy);
  EXPECT_EQ(1, copy->slot(0).i);
  EXPECT_EQ(3.0, copy->getTime());
  EXPECT_EQ(ZavuvivivuEvent::kExternal, copy->getTransType());
  auto* copiedB = static_cast<ZavuvivivuEvent*>(copy->slot(2).o);
  ASSERT_NE(nullptr, copiedB);
  EXPECT_NE(b, copiedB);
  EXPECT_EQ(2, copiedB->slot(0).i);
  // The copy and the original share no event, so each graph is deleted by itself.
  copy->deepDelete();
  a->deepDelete();
}

// root refers to shared twice and shared refers back to root. The copy must have the same shape:
// two events, both links to the same one, and a link back to the copy, not to the original root.
TEST_F(ZavuvivivuEventTest, GraphCopyKeepsSharingAndCycles) {
  ZavuvivivuEventType* type = node("Shape", 2);
  ZavuvivivuEvent* root = bare(type, 1);
  ZavuvivivuEvent* shared = bare(type, 2);
  root->slot(2) = ZavuvivivuValue::fromObject(shared);
  root->slot(3) = ZavuvivivuValue::fromObject(shared);
  shared->slot(2) = ZavuvivivuValue::fromObject(root);  // a cycle back to the root
  root->setTime(8.0);
  root->setTransType(ZavuvivivuEvent::kEnqueued);

  auto* copy = static_cast<ZavuvivivuEvent*>(root->copyGraph(ZavuvivivuObjectBase::nullArgs));
  ASSERT_NE(root, copy);
  auto* s1 = static_cast<ZavuvivivuEvent*>(copy->slot(2).o);
  auto* s2 = static_cast<ZavuvivivuEvent*>(copy->slot(3).o);
  EXPECT_NE(shared, s1);
  EXPECT_EQ(s1, s2);
  EXPECT_EQ(copy, s1->slot(2).o);
  EXPECT_EQ(8.0, copy->getTime());
  EXPECT_EQ(ZavuvivivuEvent::kEnqueued, copy->getTransType());
  for (ZavuvivivuEvent* e : {root, shared, copy, s1}) EXPECT_EQ(0u, e->getIndex());  // walk marks at rest

  // Copies the same graph for use without an owner, and the transport mode comes along.
  auto* dist = static_cast<ZavuvivivuEvent*>(root->copyDistExec());
  EXPECT_EQ(nullptr, dist->getOwner());
  EXPECT_EQ(ZavuvivivuEvent::kEnqueued, dist->getTransType());
  EXPECT_TRUE(root->needCopyAcrossContexts());
  // An event with nothing but integers needs no copy to cross contexts, while one with links to
  // other events does.
  ZavuvivivuEvent* flat = unowned(integers(1));
  EXPECT_FALSE(flat->needCopyAcrossContexts());
  flat->decrExecRefCount();
  // Each call deletes a whole graph through its cycle, so shared and s1 must not be deleted
  // separately.
  dist->deepDelete();
  copy->deepDelete();
  root->deepDelete();
}

// A walk marks the events it visits by setting their index, which stops it on cycles. The marks
// stay until endWalk, so a walk started without it would take those events for already visited.
TEST_F(ZavuvivivuEventTest, MarkedWalksVisitEachEventOnce) {
  ZavuvivivuEventType* type = node("Walk", 1);
  ZavuvivivuEvent* a = bare(type, 1);
  ZavuvivivuEvent* b = bare(type, 2);
  ZavuvivivuEvent* loner = bare(type, 3);
  a->slot(2) = ZavuvivivuValue::fromObject(b);
  b->slot(2) = ZavuvivivuValue::fromObject(a);

  EXPECT_TRUE(a->canReach(b));
  a->endWalk();
  // This walk has to go round the whole cycle before it can answer no, so it also shows that it
  // ends.
  EXPECT_FALSE(a->canReach(loner));
  a->endWalk();
  EXPECT_FALSE(a->canHashImpl());  // `any` fields cannot be hashed
  a->endWalk();
  EXPECT_TRUE(a->reachesViaAny(type));  // its own type
  std::unordered_set<ZavuvivivuObjectBase*> seen;
  // Records the events in the set passed in. Two entries mean that a and b were both reached and
  // neither was counted twice.
  a->checkIndex(seen);
  EXPECT_EQ(2u, seen.size());
  std::vector<ZavuvivivuValue> found;
  // No object matches this action name, so nothing is collected, but the walk still visits b and
  // leaves its mark, as the check of its index shows.
  a->deepRecoverObjects(found, "noSuchAction");
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(1u, b->getIndex());  // visited
  // Called on a alone, it clears the mark on b too, following the same links as the walk did.
  a->endWalk();
  EXPECT_EQ(0u, b->getIndex());
  a->deepDelete();
  // Nothing refers to this event, so the deletion of a did not include it.
  loner->deepDelete();
}

TEST_F(ZavuvivivuEventTest, HashableWhenEveryNestedEventIs) {
  ZavuvivivuEventType* inner = integers(1);
  ZavuvivivuEventType* outer = make("HashOuter", {inner, ZavuvivivuType::stringType});
  ZavuvivivuEvent* e = unowned(outer);
  EXPECT_TRUE(e->canHashImpl());
  e->endWalk();
  e->setIndex(1);  // already visited in this walk
  // A marked event answers no, so a forgotten endWalk makes a hashable event look unhashable.
  EXPECT_FALSE(e->canHashImpl());
  e->endWalk();
  e->decrExecRefCount();
}

TEST_F(ZavuvivivuEventTest, TextFormAndProfilerNumber) {
  ZavuvivivuEventType* type = integers(2);
  ZavuvivivuEvent* e = unowned(type);
  e->slot(0) = ZavuvivivuValue::fromInt(7);
  StringBuffer out;
  e->toString(out);
  // The text is the type's full name followed by the field values in order, here 7 and the default
  // 0. The buffer's size gives the length, so the check does not depend on a terminator.
  EXPECT_EQ(type->getFullName() + "(7,0)", std::string(out.data, out.size));
  const int number = e->getProfilerNumber();
  EXPECT_NE(0, number);
  EXPECT_EQ(number, e->getProfilerNumber());  // made once per type
  // The event can be handed to an executor like other work. It accepts a null argument here and
  // reports itself done at once.
  EXPECT_TRUE(e->execute(nullptr).isDone());
  EXPECT_TRUE(e->postexecute(nullptr).isDone());
  e->decrExecRefCount();
}

// Object ids grow in the order of creation, so comparing two of them tells which event came first.
TEST_F(ZavuvivivuEventTest, PersistentEventsTakeIdentitiesInCreationOrder) {
  ZavuvivivuEventType* type = integers(2);
  MThread owner(nullptr, nullptr, true);
  const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(&owner);
  auto* first = dynamic_cast<PersistentEvent*>(ZavuvivivuEvent::factory(type, args));
  auto* second = dynamic_cast<PersistentEvent*>(ZavuvivivuEvent::factory(type, args));
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  EXPECT_LT(first->getObjId(), second->getObjId());
  // Two events of two fields each make four values. These events are counted by their owner
  // although their arguments come from getCorrObjConsArgs, whereas a plain owner does not count
  // what it makes that way.
  EXPECT_EQ(static_cast<long>(2 * sizeof(PersistentEvent) + 4 * sizeof(ZavuvivivuValue)), owner.sizeTotal());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
