/*
 * Checks annotation types and their values through the type's own operations: construction,
 * comparison, hashing, text, connectivity data and entry access. Each test builds a type with
 * makeType, which activates it, then makes values with EPLAnnotation::make and wraps the raw
 * pointer in a ZavuvivivuValue for the type's methods. The smart pointer from make has to outlive
 * that wrapped value. The types belong to the fixture, which deletes them after the test body has
 * ended and its annotations are gone.
 */
#include "types/EPLAnnotation.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "connectivity/data_t.h"
#include "engineclient/StringBuffer.h"
#include "events/EventParser.h"
#include "runtime/ObjectCounter.h"
#include "testsupport/ValueTextHelpers.h"
#include "types/EPLAnnotationType.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::Thrown;
using testsupport::thrownBy;

class EPLAnnotationTest : public ::testing::Test {
 protected:
  // Deletes in the reverse order of creation, under the name store's lock. In the last test the
  // holder is made after the type of the annotation attached to it, so the holder goes first,
  // while that type still exists.
  void TearDown() override {
    NameStore::Locker lock;
    for (auto it = types_.rbegin(); it != types_.rend(); ++it) delete *it;
  }

  // An active annotation type with members of the given types.
  EPLAnnotationType* makeType(const char* name, const std::vector<ZavuvivivuType*>& memberTypes,
                              uint64_t kinds = EPLAnnotationType::kOnEvents) {
    // The lock covers the whole sequence from construction to activation. Members must be added
    // before activate, because activation derives the constructor's parameters from them. They are
    // named by position, p0, p1 and so on, which is how a test can address one by name.
    NameStore::Locker lock;
    auto* type = new EPLAnnotationType(name, NameStore::root, kinds);
    for (size_t i = 0; i < memberTypes.size(); ++i) {
      type->addMember(new ZavuvivivuMember(("p" + std::to_string(i)).c_str(), memberTypes[i]));
    }
    type->activate();
    types_.push_back(type);
    return type;
  }

  static ZavuvivivuValue str(const char* text) {
    return ZavuvivivuValue::fromObject(ZavuvivivuString::create(text, ZavuvivivuObjectBase::nullArgs, false));
  }

  // Gives the type's text form of a value. The data pointer may be null when nothing was written,
  // and a std::string must not be built from a null pointer.
  static std::string text(ZavuvivivuType* type, ZavuvivivuValue v) {
    StringBuffer out;
    type->toStringGraph(v, out, true);
    return std::string(out.data == nullptr ? "" : out.data, out.size);
  }

  // Owned by the fixture and kept in order of creation, which TearDown relies on.
  std::vector<EPLAnnotationType*> types_;
};

TEST_F(EPLAnnotationTest, ActivationMakesTheConstructorSignatureFromTheMembers) {
  EPLAnnotationType* type =
      makeType("AnnoSig", {ZavuvivivuType::integerType, ZavuvivivuType::stringType}, EPLAnnotationType::kOnActions);
  ZavuvivivuRoutine* init = type->getRoutine("::init::");
  ASSERT_NE(nullptr, init);
  EXPECT_EQ(2u, init->getParamCount());
  EXPECT_TRUE(init->isStatic);
  EXPECT_TRUE(init->hasSideEffects);
  // The constructor is the type's only method, so this count also shows below that a second
  // activation adds nothing.
  EXPECT_EQ(1u, type->numMethods());
  EXPECT_EQ(EPLAnnotationType::kOnActions, type->targetKinds);
  EXPECT_FALSE(type->isValueType);
  EXPECT_FALSE(type->visible());
  EXPECT_EQ(nullptr, type->table);
  // Activating again adds no second constructor.
  type->activate();
  EXPECT_EQ(1u, type->numMethods());

  // Two values match the two parameters, and the object is null because the method is static. The
  // constructor exists for its signature; running it throws.
  ZavuvivivuValue none[2];
  Thrown run = thrownBy([&] { static_cast<ZavuvivivuMethod*>(init)->methodImplementation(nullptr, none); });
  EXPECT_EQ("OtherInternalException", run.type);
}

// With no members there is nothing to tell two values apart, so separate objects are equal,
// compare as 0 and hash to 0. A null value array is enough for make here.
TEST_F(EPLAnnotationTest, AnnotationWithoutMembersIsEqualHashesToZeroAndPrintsItsName) {
  EPLAnnotationType* type = makeType("AnnoEmpty", {});
  EXPECT_EQ(0u, type->getRoutine("::init::")->getParamCount());
  auto a = EPLAnnotation::make(type, nullptr);
  auto b = EPLAnnotation::make(type, nullptr);
  ZavuvivivuValue va = ZavuvivivuValue::fromObject(a.get());
  ZavuvivivuValue vb = ZavuvivivuValue::fromObject(b.get());
  EXPECT_TRUE(type->equalImpl(va, vb));
  EXPECT_EQ(0, type->compareImpl(va, vb));
  EXPECT_EQ(0u, type->hashImpl(va));
  EXPECT_EQ("AnnoEmpty()", text(type, va));
  EXPECT_EQ(type, a->getAnnotationType());
}

TEST_F(EPLAnnotationTest, OneStringMemberComparesAndHashesAsTheString) {
  EPLAnnotationType* type = makeType("AnnoStr", {ZavuvivivuType::stringType});
  // Two separate strings with the same content show that equality goes by content and not by the
  // object's address.
  ZavuvivivuValue x[] = {str("abc")};
  ZavuvivivuValue y[] = {str("abc")};
  ZavuvivivuValue z[] = {str("abd")};
  auto a = EPLAnnotation::make(type, x);
  auto b = EPLAnnotation::make(type, y);
  auto c = EPLAnnotation::make(type, z);
  ZavuvivivuValue va = ZavuvivivuValue::fromObject(a.get());
  EXPECT_TRUE(type->equalImpl(va, ZavuvivivuValue::fromObject(b.get())));
  EXPECT_FALSE(type->equalImpl(va, ZavuvivivuValue::fromObject(c.get())));
  // The expected value stands first, so this asks for a negative result: "abc" orders before
  // "abd".
  EXPECT_GT(0, type->compareImpl(va, ZavuvivivuValue::fromObject(c.get())));
  // A single member's hash is passed on unmixed; the shifts in the next test come in with a second
  // member.
  EXPECT_EQ(ZavuvivivuType::stringType->hashImpl(x[0]), type->hashImpl(va));
  EXPECT_EQ("AnnoStr(\"abc\")", text(type, va));
}

TEST_F(EPLAnnotationTest, HashCombinesFieldsWithShiftsNotARotation) {
  EPLAnnotationType* type = makeType("AnnoHash", {ZavuvivivuType::integerType, ZavuvivivuType::integerType});
  ZavuvivivuValue values[] = {ZavuvivivuValue::fromInt(-1), ZavuvivivuValue::fromInt(7)};
  auto a = EPLAnnotation::make(type, values);
  uint64_t x = ZavuvivivuType::integerType->hashImpl(values[0]);
  uint64_t y = ZavuvivivuType::integerType->hashImpl(values[1]);
  // The first member's hash is shifted and the second is XORed in. The shifts add up to 32 while
  // the hash has 64 bits, so this is no rotation, which would pair 13 with 51. Changing either
  // shift changes the hash of every value with two such members.
  EXPECT_EQ(y ^ ((x << 13) | (x >> 19)), type->hashImpl(ZavuvivivuValue::fromObject(a.get())));
}

TEST_F(EPLAnnotationTest, TextFormReadsBackWithBlanksAndRefusesOtherText) {
  EPLAnnotationType* type = makeType("AnnoText", {ZavuvivivuType::integerType, ZavuvivivuType::stringType});
  // Blanks are allowed before the name, inside the parentheses and around the comma. The rest
  // comes back without the blank that followed the closing parenthesis.
  testsupport::TextParse parsed = testsupport::parseText(type, "  AnnoText( 5 , \"x\" ) rest");
  ASSERT_NE(nullptr, parsed.value.o);
  // A parsed value is a raw pointer that the caller must free with deepDelete, so the custom
  // deleter does that however the test ends.
  std::shared_ptr<EPLAnnotation> owner(static_cast<EPLAnnotation*>(parsed.value.o),
                                       [](EPLAnnotation* a) { a->deepDelete(); });
  EXPECT_EQ("AnnoText(5,\"x\")", text(type, parsed.value));
  EXPECT_EQ("rest", parsed.rest);

  struct Case {
    const char* text;
    const char* message;
  };
  // Each text fails one step later than the one before: at the name, the opening parenthesis, the
  // comma, and the closing parenthesis.
  const Case cases[] = {
      {"Other(5,\"x\")", "Expecting string \"AnnoText\""},
      {"AnnoText 5", "Expecting character '('"},
      {"AnnoText(5 \"x\")", "Expecting character ','"},
      {"AnnoText(5,\"x\"", "Expecting character ')'"},
  };
  for (const Case& c : cases) {
    Thrown thrown = thrownBy([&] {
      ZavuvivivuValue v;
      const char* cursor = c.text;
      ZavuvivivuType::StringParseArgs::AliasVector aliases;
      // The arguments hold the addresses of the cursor and the alias vector, so both are locals
      // declared before them.
      ZavuvivivuType::StringParseArgs args(&cursor, ZavuvivivuObjectBase::nullArgs, &aliases, nullptr);
      try {
        type->parse(v, args);
      } catch (...) {
        // parse can throw after it has stored an object in v, for instance when only the closing
        // parenthesis is absent. That object is left to the caller, so it is freed before the
        // exception goes on to thrownBy.
        if (v.o != nullptr) v.o->deepDelete();
        throw;
      }
    });
    EXPECT_EQ("ParseException", thrown.type) << c.text;
    EXPECT_NE(std::string::npos, thrown.message.find(c.message)) << c.text << ": " << thrown.message;
  }
}

TEST_F(EPLAnnotationTest, EventTextCannotNameAnAnnotationType) {
  makeType("AnnoHidden", {ZavuvivivuType::integerType});
  // makeType has already released its own name store lock when this read lock is taken. The type
  // exists and is active, yet the event parser answers as it would for an unknown name.
  NameStoreReadLock lock(true);
  Thrown thrown =
      thrownBy([&] { EventParser::parse(0, "", "AnnoHidden(1)", lock, false, false, false, nullptr, nullptr, nullptr); });
  EXPECT_EQ("Unable to find event type: AnnoHidden", thrown.message);
}

TEST_F(EPLAnnotationTest, ConnectivityDataIsAFixedTextAndIsNeverRead) {
  EPLAnnotationType* type = makeType("AnnoData", {ZavuvivivuType::integerType});
  ZavuvivivuValue values[] = {ZavuvivivuValue::fromInt(1)};
  auto a = EPLAnnotation::make(type, values);
  // The text is the same whatever the members hold; the 1 stored above does not appear in it.
  EXPECT_EQ(ZavuvivivuType::data_t("This was an annotation"),
            type->toData(ZavuvivivuValue::fromObject(a.get()), nullptr, ZavuvivivuType::DataSerialiseArgs()));

  ZavuvivivuType::data_t datum("AnnoData(1)");
  ZavuvivivuType::DataParseArgs args(datum, ZavuvivivuObjectBase::nullArgs, false);
  // The value starts as 3 and must hold a null object after the throw, so a refused parse leaves
  // nothing that a caller could take for an annotation. The datum is well-formed annotation text,
  // which shows that the refusal does not depend on its content.
  ZavuvivivuValue out = ZavuvivivuValue::fromInt(3);
  Thrown thrown = thrownBy([&] { type->parse(out, args); });
  EXPECT_EQ("Illegal to try to send an annotation into a zavuvivivu", thrown.message);
  EXPECT_EQ("OtherInternalException", thrown.type);
  EXPECT_EQ(nullptr, out.o);
}

TEST_F(EPLAnnotationTest, EntriesCannotBeSet) {
  EPLAnnotationType* type = makeType("AnnoSet", {ZavuvivivuType::integerType});
  std::vector<ZavuvivivuValue> values(1);
  auto a = EPLAnnotation::make(type, values.data());
  ZavuvivivuValue v = ZavuvivivuValue::fromObject(a.get());
  // This is the name makeType gives the first member, so setField is refused although the field
  // exists.
  ZavuvivivuValue name = str("p0");
  for (bool field : {false, true}) {
    Thrown thrown = thrownBy([&] {
      if (field) {
        type->setField(v, name, ZavuvivivuValue::fromInt(1), ZavuvivivuObjectBase::nullArgs);
      } else {
        type->setEntry(v, ZavuvivivuValue::fromInt(0), ZavuvivivuValue::fromInt(1), ZavuvivivuObjectBase::nullArgs);
      }
    });
    EXPECT_EQ("Cannot set entries of this type via setEntry or setField method", thrown.message);
    EXPECT_EQ("IllegalArgumentException", thrown.type);
  }
  // Both attempts tried to write 1, and the entry still reads 0, so neither changed the value
  // before throwing.
  EXPECT_EQ(0, type->getEntry(v, ZavuvivivuValue::fromInt(0), ZavuvivivuObjectBase::nullArgs).i);
  name.o->deepDelete();
}

TEST_F(EPLAnnotationTest, ProfileCountsEightyEightBytesPerValue) {
  EPLAnnotationType* type = makeType("AnnoSize", {ZavuvivivuType::integerType});
  std::vector<ZavuvivivuValue> values(1);
  auto a = EPLAnnotation::make(type, values.data());
  memprofiler::ObjectCounter counter;
  a->estimateSizeCount(counter);
  // Ends the size walk begun by estimateSizeCount; the object's index must be 0 afterwards.
  a->endWalk();
  EXPECT_EQ(1u, counter.count("AnnoSize"));
  EXPECT_EQ(88u, counter.bytes("AnnoSize"));
  EXPECT_EQ(0u, a->getIndex());
}

TEST_F(EPLAnnotationTest, AnAnnotationIsAttachedToADependentOncePerType) {
  EPLAnnotationType* type = makeType("AnnoOnce", {});
  EPLAnnotationType* holder = makeType("AnnoHolder", {});
  holder->addAnnotation(EPLAnnotation::make(type, nullptr));
  EXPECT_NE(nullptr, holder->getAnnotation("AnnoOnce"));
  // This is a different annotation object, but of a type the holder already has, and the type is
  // what counts.
  EXPECT_THROW(holder->addAnnotation(EPLAnnotation::make(type, nullptr)), std::runtime_error);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
