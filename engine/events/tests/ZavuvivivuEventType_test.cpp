/*
 * Checks what an event type works out from its fields: the routing index, flags, mark function,
 * hash and order, nested lookup, annotations, conformance with an earlier type, listing and
 * counts. A test describes a type as a list of fields and lets the fixture's make or makeWith
 * build it under the name store's lock. The fixture remembers those types and deletes them after
 * the test body, so a test must be done with its events by then. Several tests are tables whose
 * rows pair an input with the expected result. The final test changes and reads a counter from
 * several threads at once.
 */
#include "events/ZavuvivivuEventType.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "events/HyperTree.h"
#include "events/ZavuvivivuEvent.h"
#include "types/Monitor.h"
#include "platform/ObjectPool.h"
#include "types/EPLAnnotation.h"
#include "execution/GCState.h"
#include "types/NameStore.h"
#include "types/NameStoreInfo.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuOptionalType.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

// Field type codes of the layout tables.
enum Kind { kInt, kFloat, kDec, kStr, kBool, kLoc, kSeqInt };

// Reads the static type pointers at call time, so a table of codes can be built without touching
// them. The null after the switch is reached just for a value outside the enum, and make would
// hand it straight to the member's constructor.
ZavuvivivuType* typeOf(Kind kind) {
  switch (kind) {
    case kInt: return ZavuvivivuType::integerType;
    case kFloat: return ZavuvivivuType::floatType;
    case kDec: return ZavuvivivuType::decimalType;
    case kStr: return ZavuvivivuType::stringType;
    case kBool: return ZavuvivivuType::boolType;
    case kLoc: return ZavuvivivuType::locationType;
    case kSeqInt: return ZavuvivivuType::seqIntegerType;
  }
  return nullptr;
}

// The default on wildcard lets a table row give two values, as in {"b", kFloat}, and a third where
// the field is wildcarded, as in {"c", kInt, true}.
struct Field {
  std::string name;
  Kind kind;
  bool wildcard = false;
};

class ZavuvivivuEventTypeTest : public ::testing::Test {
 protected:
  // googletest calls this again on each pass of a repeated run, while the static flag outlives the
  // pass, so the types are initialised once per process. makingBuiltins is cleared before that
  // first initialisation.
  static void SetUpTestSuite() {
    NameStore::makingBuiltins = false;
    static bool initialised = false;
    if (!initialised) {
      initialised = true;
      ZavuvivivuType::initialiseTypes();
    }
  }

  // Deletes in reverse order of creation, so a type goes before the earlier types its fields refer
  // to: in the mark function test EvttOuter is deleted while EvttInner still exists. One lock
  // covers the whole loop.
  void TearDown() override {
    NameStore::Locker locked;
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) delete *it;
  }

  // An event type evtt.<name> with fields, active unless told otherwise.
  ZavuvivivuEventType* make(const std::string& name, const std::vector<Field>& fields, bool internal = false,
                            bool activate = true) {
    NameStore::Locker locked;
    // The type's name is the prefix Evtt joined to the argument, so "New1" gives EvttNew1, the
    // name that one of the conformance errors contains.
    auto* type = new ZavuvivivuEventType("Evtt" + name, NameStore::root, internal);
    for (const Field& f : fields) {
      auto* member = new ZavuvivivuMember(f.name.c_str(), typeOf(f.kind));
      if (f.wildcard) member->setWildcard();
      type->addMember(member);
    }
    // Activation comes after the last member is added. The activation test passes false here to
    // see the inactive state first and then activates the type itself.
    if (activate) type->activate();
    made_.push_back(type);
    return type;
  }
  // Takes type pointers instead of codes, which lets a field be of another event type, an optional
  // or a dictionary. It has no way to ask for a wildcard, an internal type or an inactive one;
  // make covers those.
  ZavuvivivuEventType* makeWith(const std::string& name, const std::vector<std::pair<std::string, ZavuvivivuType*>>& fields) {
    NameStore::Locker locked;
    auto* type = new ZavuvivivuEventType("Evtt" + name, NameStore::root);
    for (auto& [fieldName, fieldType] : fields) type->addMember(new ZavuvivivuMember(fieldName.c_str(), fieldType));
    type->activate();
    made_.push_back(type);
    return type;
  }

  // An annotation of the built-in annotation type `kind` with one text
  // argument.
  static std::shared_ptr<EPLAnnotation> annotation(const char* kind, const char* argument) {
    // The cast gives null when the lookup finds nothing or something that is not a type. The
    // expectation records that but does not stop, so a misspelt kind still goes on to
    // EPLAnnotation::make.
    auto* type = dynamic_cast<ZavuvivivuType*>(NameStore::lookup(kind, true));
    EXPECT_NE(nullptr, type) << kind;
    // A null argument means an annotation without one, as the conformance test uses for its new
    // annotation.
    if (argument == nullptr) return EPLAnnotation::make(type, nullptr);
    ZavuvivivuValue value =
        ZavuvivivuValue::fromObject(ZavuvivivuString::create(argument, ZavuvivivuObjectBase::nullArgs, false));
    return EPLAnnotation::make(type, &value);
  }

  // Builds an event without an owner, which the caller must delete. ints[i] overwrites slot i, so
  // the leading fields must be integers and there must be at least as many fields as values; an
  // empty list leaves the factory's defaults.
  static ZavuvivivuEvent* event(ZavuvivivuEventType* type, const std::vector<int64_t>& ints) {
    ZavuvivivuEvent* e = ZavuvivivuEvent::factory(type, ZavuvivivuObjectBase::nullArgs);
    for (unsigned i = 0; i < ints.size(); ++i) e->slot(i) = ZavuvivivuValue::fromInt(ints[i]);
    return e;
  }

  std::vector<ZavuvivivuEventType*> made_;
};

// A dimension's number comes from its field's group first and from declaration order within the
// group second. Floats and locations form group 0, decimals group 1, booleans and integers group
// 2, strings group 3. Here b takes 0, the location d takes 1 and 2, e takes 3 and a takes 4, which
// makes 5 dimensions for 4 members. The wildcarded c and the sequence f take none.
TEST_F(ZavuvivivuEventTypeTest, NumbersIndexedFieldsGroupByGroup) {
  ZavuvivivuEventType* t = make("Example", {{"a", kStr}, {"b", kFloat}, {"c", kInt, true}, {"d", kLoc}, {"e", kInt},
                                            {"f", kSeqInt}});
  EXPECT_EQ(5u, t->getIndexSize());
  ASSERT_EQ(4u, t->getNumberIndexableMembers());
  // This list keeps declaration order, unlike the dimensions: a stands first here although its
  // dimension is the last.
  const char* indexable[] = {"a", "b", "d", "e"};
  for (unsigned i = 0; i < 4; ++i) EXPECT_STREQ(indexable[i], t->getIndexableMembers()[i]->name);
  EXPECT_EQ(0u, t->getMember("b")->routingIndex());
  EXPECT_EQ(1u, t->getMember("d")->routingIndex());
  EXPECT_EQ(3u, t->getMember("e")->routingIndex());
  EXPECT_EQ(4u, t->getMember("a")->routingIndex());
  const uint32_t counts[] = {3, 0, 1, 1};
  for (unsigned g = 0; g < ZavuvivivuEventType::kIndexGroups; ++g) EXPECT_EQ(counts[g], t->getDimensionCount(g)) << g;
  // 0x6 has bits 1 and 2 set, the two dimensions of d. The float b shares group 0 but leaves bit 0
  // clear.
  EXPECT_EQ(std::bitset<32>(0x6), t->getLocationMask());
  EXPECT_TRUE(t->isIndexBuilt());
  ASSERT_NE(nullptr, t->getIndexPrototype());
  EXPECT_EQ(5u, t->getIndexPrototype()->dimensions());
  // Dimension 2 is the second half of the location d and is a float dimension; 3 belongs to the
  // integer e and 4 to the string a.
  EXPECT_EQ(HyperTree::kFloat, t->getIndexPrototype()->kind(2));
  EXPECT_EQ(HyperTree::kInteger, t->getIndexPrototype()->kind(3));
  EXPECT_EQ(HyperTree::kString, t->getIndexPrototype()->kind(4));
}

// The size is counted even where no index is built: 33 floats still report 33 but have no
// prototype. An internal type reports 0 although its integer field would be indexable in an
// ordinary type.
TEST_F(ZavuvivivuEventTypeTest, IndexOnlyForOneToThirtyTwoDimensionsOfAnOrdinaryType) {
  struct Case {
    const char* what;
    std::vector<Field> fields;
    bool internal;
    uint32_t size;
    bool index;
  };
  // The two lists share their first 32 fields, so the rows made from them differ by a single
  // dimension, on either side of the limit.
  std::vector<Field> floats32, floats33;
  for (int i = 0; i < 33; ++i) {
    Field f{"f" + std::to_string(i), kFloat};
    if (i < 32) floats32.push_back(f);
    floats33.push_back(f);
  }
  std::vector<Case> cases = {
      {"no fields", {}, false, 0, false},
      {"wildcards only", {{"x", kInt, true}, {"y", kStr, true}}, false, 0, false},
      {"no indexable type", {{"s", kSeqInt}}, false, 0, false},
      {"32 floats", floats32, false, 32, true},
      {"33 floats", floats33, false, 33, false},
      {"16 locations and a float", {}, false, 33, false},
      {"internal", {{"i", kInt}}, true, 0, false},
  };
  // Fills the row at position 5, left empty in the table: 16 locations of two dimensions and one
  // float make 33, past the limit with just 17 fields. Moving that row means changing this index
  // too.
  for (int i = 0; i < 16; ++i) cases[5].fields.push_back({"l" + std::to_string(i), kLoc});
  cases[5].fields.push_back({"x", kFloat});
  int n = 0;
  for (const Case& c : cases) {
    // The types of all rows live until TearDown, so the running number gives each one its own
    // name.
    ZavuvivivuEventType* t = make("Size" + std::to_string(n++), c.fields, c.internal);
    EXPECT_EQ(c.size, t->getIndexSize()) << c.what;
    EXPECT_EQ(c.index, t->getIndexPrototype() != nullptr) << c.what;
    EXPECT_EQ(c.index, t->isIndexBuilt()) << c.what;
  }
}

// Declaration order is flag, price, qty, x, while the dimensions run x, price, flag, qty. flag and
// qty share group 2 and keep their declared order there, hence the count of 2. Without a location
// field the mask stays empty.
TEST_F(ZavuvivivuEventTypeTest, BooleanAndDecimalTakeTheirGroups) {
  ZavuvivivuEventType* t = make("Groups", {{"flag", kBool}, {"price", kDec}, {"qty", kInt}, {"x", kFloat}});
  EXPECT_EQ(0u, t->getMember("x")->routingIndex());
  EXPECT_EQ(1u, t->getMember("price")->routingIndex());
  EXPECT_EQ(2u, t->getMember("flag")->routingIndex());
  EXPECT_EQ(3u, t->getMember("qty")->routingIndex());
  const uint32_t counts[] = {1, 1, 2, 0};
  for (unsigned g = 0; g < ZavuvivivuEventType::kIndexGroups; ++g) EXPECT_EQ(counts[g], t->getDimensionCount(g)) << g;
  EXPECT_TRUE(t->getLocationMask().none());
}

TEST_F(ZavuvivivuEventTypeTest, ActivationDerivesFlagsOnceAndAddsParseMethods) {
  ZavuvivivuEventType* t = make("Flags", {{"i", kInt}, {"s", kSeqInt}}, false, false);
  EXPECT_FALSE(t->isActive());
  t->activate();
  EXPECT_TRUE(t->isActive());
  EXPECT_TRUE(t->isComparable);
  EXPECT_TRUE(t->isParsable);
  EXPECT_TRUE(t->isSendable);
  ASSERT_NE(nullptr, t->getRoutine("parse"));
  ASSERT_NE(nullptr, t->getRoutine("canParse"));
  // A second activation must change nothing: the count taken here would grow if parse and canParse
  // were added again.
  const unsigned methods = t->numMethods();
  t->activate();
  EXPECT_EQ(methods, t->numMethods());
  ASSERT_NE(nullptr, t->getZeroValues());
  EXPECT_EQ(0, t->getZeroValues()[1].i);
  ASSERT_NE(nullptr, t->getFieldArrayPool());
  // An array from the pool must hold one value per field, here two; the comparison allows larger
  // blocks.
  EXPECT_GE(t->getFieldArrayPool()->objectSize(), 2 * sizeof(ZavuvivivuValue));

  // A type without fields has neither a pool nor zero values, so code that uses them must be ready
  // for null.
  ZavuvivivuEventType* empty = make("NoFields", {});
  EXPECT_EQ(nullptr, empty->getFieldArrayPool());
  EXPECT_EQ(nullptr, empty->getZeroValues());
}

// A type whose fields hold no references gets the primitive mark function, one with event fields
// gets the function that queues them. The test calls the function directly with a hand-made
// GCState and looks at the queue.
TEST_F(ZavuvivivuEventTypeTest, MarkFunctionFollowsReferenceFieldsOnce) {
  ZavuvivivuEventType* inner = make("Inner", {{"i", kInt}});
  ZavuvivivuEventType* outer = makeWith("Outer", {{"n", ZavuvivivuType::integerType}, {"a", inner}, {"b", inner}});
  EXPECT_EQ(&ZavuvivivuEventType::markPrimitiveFields, inner->getMarkFunction());
  EXPECT_EQ(&ZavuvivivuEventType::markReferenceFields, outer->getMarkFunction());

  ZavuvivivuEvent* child = event(inner, {7});
  ZavuvivivuEvent* parent = ZavuvivivuEvent::factory(outer, ZavuvivivuObjectBase::nullArgs);
  // The factory filled a and b with default events. They are deleted and nulled first, since
  // overwriting the slots would lose them; a then receives the child and b stays null.
  for (unsigned i : {1u, 2u}) {
    if (parent->slot(i).o != nullptr) parent->slot(i).o->deepDelete();
    parent->slot(i) = ZavuvivivuValue::fromObject(nullptr);
  }
  parent->slot(1) = ZavuvivivuValue::fromObject(child);
  vqtl::Vector<GCState::PendingMark> pending;
  unsigned long copied = 0, promoted = 0;
  GCState state(nullptr, nullptr, &copied, &promoted, &pending);
  MarkFunction mark = outer->getMarkFunction();
  // Marking returns the event's place after the visit. For this event without an owner that is the
  // same address.
  EXPECT_EQ(parent, mark(outer, ZavuvivivuValue::fromObject(parent), state));
  ASSERT_EQ(1u, pending.count());  // b is null
  // The entry carries the address of the slot instead of the child, together with the child's type
  // and its mark function, so the later visit needs nothing more from the parent.
  EXPECT_EQ(&parent->slot(1), pending[0].slot);
  EXPECT_EQ(inner, pending[0].type);
  EXPECT_EQ(&ZavuvivivuEventType::markPrimitiveFields, pending[0].mark);
  // Marked again in the same collection: nothing more to visit.
  mark(outer, ZavuvivivuValue::fromObject(parent), state);
  EXPECT_EQ(1u, pending.count());
  EXPECT_EQ(nullptr, mark(outer, ZavuvivivuValue::fromObject(nullptr), state));
  // Takes off the mark left by the calls above before the delete walk starts. deepDelete then
  // reaches the child through slot 1, so the child is not deleted separately.
  parent->unmark();
  parent->deepDelete();
}

TEST_F(ZavuvivivuEventTypeTest, HashEqualityAndOrderGoFieldByField) {
  ZavuvivivuEventType* t = make("Values", {{"a", kInt}, {"b", kInt}});
  ZavuvivivuEvent* x = event(t, {1, 2});
  ZavuvivivuEvent* y = event(t, {1, 2});
  ZavuvivivuEvent* z = event(t, {1, 3});
  ZavuvivivuEvent* w = event(t, {0, 9});
  auto v = [](ZavuvivivuEvent* e) { return ZavuvivivuValue::fromObject(e); };
  ZavuvivivuType* i = ZavuvivivuType::integerType;
  // The running hash is shifted left by one before the next field is mixed in, so the position of
  // a field counts as well as its value. Changing this formula changes the hash of events with two
  // or more fields.
  const uint64_t expected = (i->hashImpl(ZavuvivivuValue::fromInt(1)) << 1) ^ i->hashImpl(ZavuvivivuValue::fromInt(2));
  EXPECT_EQ(expected, t->hashImpl(v(x)));
  EXPECT_EQ(t->hashImpl(v(x)), t->hashImpl(v(y)));
  EXPECT_TRUE(t->equalImpl(v(x), v(y)));
  EXPECT_FALSE(t->equalImpl(v(x), v(z)));
  EXPECT_EQ(0, t->compareImpl(v(x), v(y)));
  // The first fields are equal, so the second ones, 2 and 3, decide that x comes before z.
  EXPECT_LT(t->compareImpl(v(x), v(z)), 0);
  EXPECT_GT(t->compareImpl(v(x), v(w)), 0);  // the first field decides
  for (ZavuvivivuEvent* e : {x, y, z, w}) e->deepDelete();

  // With no fields to compare, two distinct events are equal, neither comes first and the hash is
  // 0.
  ZavuvivivuEventType* empty = make("EmptyValues", {});
  ZavuvivivuEvent* p = event(empty, {});
  ZavuvivivuEvent* q = event(empty, {});
  EXPECT_EQ(0u, empty->hashImpl(v(p)));
  EXPECT_TRUE(empty->equalImpl(v(p), v(q)));
  EXPECT_EQ(0, empty->compareImpl(v(p), v(q)));
  p->deepDelete();
  q->deepDelete();
}

// indices collects the position of each field along the path. "header.id" gives 1 for header and 1
// for id; "maybe.seq" gives 2 and 0, as the optional is passed through without a step of its own.
TEST_F(ZavuvivivuEventTypeTest, NestedMemberSearchFollowsEventsAndOptionals) {
  ZavuvivivuEventType* header = make("Header", {{"seq", kInt}, {"id", kStr}});
  ZavuvivivuType* optionalHeader = ZavuvivivuOptionalType::getOptionalType(header, nullptr);
  ZavuvivivuEventType* msg = makeWith("Msg", {{"n", ZavuvivivuType::integerType},
                                              {"header", header},
                                              {"maybe", optionalHeader},
                                              {"list", ZavuvivivuType::seqStringType}});
  struct Case {
    const char* path;
    const char* found;
    std::vector<unsigned> indices;
  };
  // "header.missing" returns null yet leaves the 1 for header behind, so a caller must judge by
  // the returned pointer and not by the indices. "n.id" and "list.id" leave nothing, because an
  // integer or a sequence cannot be entered.
  const Case cases[] = {
      {"n", "n", {0}},
      {"header.id", "id", {1, 1}},
      {"maybe.seq", "seq", {2, 0}},
      {"header.missing", nullptr, {1}},
      {"n.id", nullptr, {}},
      {"list.id", nullptr, {}},
      {"nothing.id", nullptr, {}},
      {"", nullptr, {}},
  };
  for (const Case& c : cases) {
    std::vector<unsigned> indices;
    ZavuvivivuMember* m = msg->searchForNestedMember(c.path, indices);
    if (c.found == nullptr) {
      EXPECT_EQ(nullptr, m) << c.path;
    } else {
      ASSERT_NE(nullptr, m) << c.path;
      EXPECT_STREQ(c.found, m->name) << c.path;
    }
    EXPECT_EQ(c.indices, indices) << c.path;
  }
}

// One kind of annotation names a dictionary field of the type itself, the other a string field
// that may lie inside a nested event. A refused annotation must leave the type as it was.
TEST_F(ZavuvivivuEventTypeTest, AnnotationsCheckTheirFieldAndReportWhatIsWrong) {
  const std::string extra = "com.tarnwell.connectivity.ExtraFieldsDict";
  const std::string msgId = "com.tarnwell.connectivity.MessageId";
  ZavuvivivuEventType* header = make("AHeader", {{"id", kStr}, {"n", kInt}});
  ZavuvivivuType* dictIntString =
      ZavuvivivuDictionaryType::getDictionaryType(ZavuvivivuType::integerType, ZavuvivivuType::stringType, nullptr);
  struct Case {
    std::string kind;
    const char* argument;
    std::string error;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {extra, "missing", "Cannot find member 'missing' identified by Annotation " + extra + "."},
      {extra, "byInt",
       "Annotation " + extra + " cannot apply to member of type dictionary<integer,string>, must be one of "
                               "dictionary<string,string>, dictionary<string,any>, dictionary<any,any>."},
      {extra, "extras", ""},
      {msgId, "n.id", "Cannot find member 'n.id' identified by Annotation " + msgId + "."},
      {msgId, "header.n", "Annotation " + msgId + " cannot apply to member of type integer, must be string."},
      {msgId, "header.id", ""},
  };
  for (const Case& c : cases) {
    // cases is walked by reference, so the pointer difference is the row's number and the names
    // run from EvttAnnotated0 upwards.
    ZavuvivivuEventType* t = makeWith("Annotated" + std::to_string(&c - cases.data()),
                                      {{"n", ZavuvivivuType::integerType},
                                       {"header", header},
                                       {"byInt", dictIntString},
                                       {"extras", ZavuvivivuType::dictStringAnyType}});
    std::shared_ptr<EPLAnnotation> note = annotation(c.kind.c_str(), c.argument);
    if (c.error.empty()) {
      t->addAnnotation(note);
      EXPECT_EQ(note.get(), t->getAnnotation(c.kind)) << c.argument;
      try {
        // Uses a fresh annotation object, which shows that the refusal goes by kind and not by
        // identity.
        t->addAnnotation(annotation(c.kind.c_str(), c.argument));
        ADD_FAILURE() << "a second annotation of one kind was taken";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ("Multiple " + c.kind + " annotations are not permitted", e.what());
      }
    } else {
      try {
        t->addAnnotation(note);
        ADD_FAILURE() << c.argument;
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(c.error, e.what());
      }
      EXPECT_EQ(nullptr, t->getAnnotation(c.kind)) << c.argument;
      // -1 stands for no such member, since 0 is a valid field position.
      EXPECT_EQ(-1, t->getExtraFieldsMember());
      EXPECT_TRUE(t->getMessageIdPath().empty());
    }
    if (c.error.empty() && c.kind == extra) {
      // extras is the fourth field, hence position 3.
      EXPECT_EQ(3, t->getExtraFieldsMember());
    }
    if (c.error.empty() && c.kind == msgId) {
      // header is field 1 of the type and id is field 0 of the nested event.
      EXPECT_EQ((std::vector<unsigned>{1, 0}), t->getMessageIdPath());
    }
  }
}

// A failing rule does not end the check, and a later failure overwrites the text of an earlier
// one. That is why the row with both constants and a type change reports the type.
TEST_F(ZavuvivivuEventTypeTest, ConformanceRunsEveryRuleAndReportsTheLastFailure) {
  const std::string twice = "It is not currently permitted to inject an event definition with ";
  struct Case {
    const char* what;
    std::vector<Field> newFields;
    bool previousConstant;
    bool newAnnotation;
    // Relaxed checking lets a new annotation pass but not constants: the row "previous constants"
    // sets it and still fails.
    bool relaxed;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"identical", {{"i", kInt}, {"s", kStr}}, false, false, false, ""},
      {"one field more", {{"i", kInt}, {"s", kStr}, {"x", kInt}}, false, false, false,
       "Number of members doesn't match those in previously defined event: EvttNew1"},
      {"type differs", {{"i", kInt}, {"s", kInt}}, false, false, false,
       "Member s doesn't have the same type as the corresponding member in the previous defined event"},
      {"name differs", {{"i", kInt}, {"t", kStr}}, false, false, false,
       "Member t doesn't have the same name as the corresponding member (s) in the previously defined event"},
      {"wildcard differs", {{"i", kInt, true}, {"s", kStr}}, false, false, false,
       "Member i is wildcarded, but the corresponding member in the previous defined event is not"},
      {"previous constants", {{"i", kInt}, {"s", kStr}}, true, false, true, twice + "constants twice"},
      {"constants and a type change", {{"i", kInt}, {"s", kFloat}}, true, false, false,
       "Member s doesn't have the same type as the corresponding member in the previous defined event"},
      {"new annotation", {{"i", kInt}, {"s", kStr}}, false, true, false, twice + "annotations twice"},
      {"new annotation, relaxed", {{"i", kInt}, {"s", kStr}}, false, true, true, ""},
  };
  // The number becomes part of the type names. The row with one field more is row 1 and its error
  // contains EvttNew1, so a row put in before it would break that text.
  int n = 0;
  for (const Case& c : cases) {
    ZavuvivivuEventType* previous = make("Old" + std::to_string(n), {{"i", kInt}, {"s", kStr}});
    if (c.previousConstant) {
      NameStore::Locker locked;
      previous->addConstant(ZavuvivivuValue::fromInt(5), ZavuvivivuType::integerType, "K");
    }
    ZavuvivivuEventType* now = make("New" + std::to_string(n++), c.newFields);
    if (c.newAnnotation) now->addAnnotation(annotation("com.veloq.queries.OutOfOrder", nullptr));
    std::string error;
    now->checkConformance(previous, error, c.relaxed);
    EXPECT_EQ(c.error, error) << c.what;
  }
}

TEST_F(ZavuvivivuEventTypeTest, ListingNamesPackageTypeAndListenerCount) {
  // Declared outside the block because the lock is held just inside it and released before make
  // takes it again.
  ZavuvivivuEventType* listed;
  {
    NameStore::Locker locked;
    auto* package = new NameSpace("evttpkg", NameStore::root);
    listed = new ZavuvivivuEventType("Listed", package);
    listed->activate();
    made_.push_back(listed);
  }
  ZavuvivivuEventType* hidden = make("Hidden", {{"i", kInt}}, true);
  listed->incrementListenerCount();
  listed->incrementListenerCount();
  // decrementListenerCount returns the count before the change. From 0 the count goes to 1 and 2,
  // then down to 1 while 2 is returned, and back to 2, the number listed below.
  EXPECT_EQ(2, listed->decrementListenerCount());
  listed->incrementListenerCount();
  NameStoreInfo info;
  listed->listContents(info);
  // An internal type adds no entry, so the list still holds one type.
  hidden->listContents(info);
  ASSERT_EQ(1u, info.eventTypes.count());
  EXPECT_STREQ("evttpkg", info.eventTypes[0].packageName);
  EXPECT_STREQ("Listed", info.eventTypes[0].name);
  EXPECT_EQ(2, info.eventTypes[0].listenerCount);
  // The entry's two names belong to the caller and are released with std::free.
  std::free(info.eventTypes[0].packageName);
  std::free(info.eventTypes[0].name);
}

TEST_F(ZavuvivivuEventTypeTest, LifetimeAndCountsOfInternalAndMonitorTypes) {
  // The counter is shared by the whole process, so the test compares with its starting value. Just
  // the plain type raises it; the internal type and the one made from the monitor do not.
  const int32_t before = ZavuvivivuEventType::nEventTypes.load();
  ZavuvivivuEventType* plain = make("Plain", {{"i", kInt}});
  ZavuvivivuEventType* internal = make("Internal", {{"i", kInt}}, true);
  EXPECT_EQ(before + 1, ZavuvivivuEventType::nEventTypes.load());
  EXPECT_TRUE(plain->hasIndependentLifetime());
  EXPECT_FALSE(internal->hasIndependentLifetime());

  NameStore::Locker locked;
  auto* monitor = new Monitor("evttmon.Mon");
  monitor->addMember(new ZavuvivivuMember("count", ZavuvivivuType::integerType));
  monitor->addMember(new ZavuvivivuMember("name", ZavuvivivuType::stringType));
  // This constructor takes the monitor's variables as fields and activates the type itself. The
  // members are separate objects with the same names, as the pointer comparison below shows.
  auto* globals = new ZavuvivivuEventType(monitor);
  EXPECT_EQ("Global Variables", globals->getLocalName());
  EXPECT_TRUE(globals->isActive());
  EXPECT_TRUE(globals->isInternal());
  EXPECT_FALSE(globals->hasBuiltInMethods());
  EXPECT_FALSE(globals->hasIndependentLifetime());
  ASSERT_EQ(2u, globals->numMembers());
  EXPECT_STREQ("name", globals->getMember(1u)->name);
  EXPECT_NE(monitor->getMember(1u), globals->getMember(1u));
  EXPECT_EQ(nullptr, globals->getIndexPrototype());
  EXPECT_EQ(before + 1, ZavuvivivuEventType::nEventTypes.load());
  delete monitor;
}

// Each of the four writers has at most one addition outstanding, so the reader can see no more
// than 4, and the balanced pairs must end at 0.
TEST_F(ZavuvivivuEventTypeTest, PotentialCompletedCountIsSafeToReadWhileChanged) {
  ZavuvivivuEventType* t = make("Completed", {{"i", kInt}});
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    int32_t seen = 0;
    while (!stop.load()) seen = std::max(seen, t->potentialCompletedEventTemplates());
    EXPECT_LE(seen, 4);
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([t] {
      for (int k = 0; k < 1000; ++k) {
        t->addPotentialCompletedEventTemplate();
        t->removePotentialCompletedEventTemplate();
      }
    });
  }
  // The writers are joined before stop is set, so the reader runs for as long as the count
  // changes. It is joined too before the final read and before the variables it captured by
  // reference go away.
  for (auto& w : writers) w.join();
  stop.store(true);
  reader.join();
  EXPECT_EQ(0, t->potentialCompletedEventTemplates());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
