// The older plug-in interface's kinds of value for ROZ types, and the type
// names of plug-in method records.
#include "plugins/PluginType.h"

#include <gtest/gtest.h>

#include <string>

#include "eplplugin/VQ_Plugin.h"
#include "testsupport/BuiltinTypes.h"
#include "testsupport/FakeNamedObjects.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

// Each test gets an importer of its own, which serves as the scope for sequence types and name
// lookups. It is created and deleted while the name store's lock is held.
class PluginTypeKindsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NameStore::makingBuiltins = false;
    testsupport::initialiseTypesOnce();
    NameStore::Locker locked;
    importer_ = new testsupport::FakePluginType("pluginTypeKinds");
  }
  void TearDown() override {
    NameStore::Locker locked;
    delete importer_;
  }

  // The message of what toDiscriminator throws; "" when it answers.
  static std::string refusal(const ZavuvivivuType* type, bool isReturn) {
    // Only VQ_TypeException is turned into text. An exception of another kind passes through and
    // fails the test, so an empty result means that toDiscriminator returned.
    try {
      PluginType::toDiscriminator(type, isReturn);
      return "";
    } catch (const VQ_TypeException& e) {
      return e.what();
    }
  }
  // Takes the name store's lock itself, so the tests that build sequences through it do so without
  // holding the lock.
  ZavuvivivuType* sequenceOf(ZavuvivivuType* element) {
    NameStore::Locker locked;
    return ZavuvivivuSequenceType::getSequenceType(element, importer_);
  }

  testsupport::FakePluginType* importer_ = nullptr;
};

TEST_F(PluginTypeKindsTest, PlainTypesAndSequencesHaveTheirKinds) {
  const std::pair<ZavuvivivuType*, VQ_TypeDiscriminator> cases[] = {
      {ZavuvivivuType::chunkType, VQ_CHUNK},
      {ZavuvivivuType::integerType, VQ_INTEGER}, {ZavuvivivuType::floatType, VQ_FLOAT},
      {ZavuvivivuType::boolType, VQ_BOOLEAN},    {ZavuvivivuType::stringType, VQ_STRING},
      {ZavuvivivuType::decimalType, VQ_DECIMAL}, {sequenceOf(ZavuvivivuType::stringType), VQ_SEQUENCE},
      {sequenceOf(ZavuvivivuType::chunkType), VQ_SEQUENCE},
  };
  // Each type is asked about both as an argument and as a return type, because isReturn can change
  // the answer, as it does for nested sequences in the next test.
  for (const auto& [type, kind] : cases) {
    EXPECT_EQ(PluginType::toDiscriminator(type, false), kind) << type->getFullName();
    EXPECT_EQ(PluginType::toDiscriminator(type, true), kind) << type->getFullName();
  }
  // A null type stands for void. It has a kind only as a return type; as an argument it is
  // refused.
  EXPECT_EQ(PluginType::toDiscriminator(nullptr, true), VQ_VOID);
}

TEST_F(PluginTypeKindsTest, WhatTheInterfaceCannotCarryIsRefused) {
  // The inner call has returned, and released its lock, before the outer one takes the lock. The
  // result is sequence<sequence<integer>>.
  ZavuvivivuType* nested = sequenceOf(sequenceOf(ZavuvivivuType::integerType));
  ZavuvivivuType* ofAny = sequenceOf(ZavuvivivuType::anyType);
  struct Case {
    const ZavuvivivuType* type;
    bool isReturn;
    const char* message;
  } cases[] = {
      {nullptr, false, "Void invalid as argument type"},
      {ZavuvivivuType::anyType, false, "Type not supported by plug-in API"},
      {ZavuvivivuType::anyType, true, "Type not supported by plug-in API"},
      {nested, false, ""},  // an argument's element kinds are the binding's to check
      {nested, true, "Non-primative sequence invalid as return type"},
      {ofAny, false, ""},
      {ofAny, true, "Type not supported by plug-in API"},
  };
  // The same sequence can pass one way and fail the other: nested gives "" as an argument but a
  // refusal as a return type, so a failure prints isReturn to tell the two apart.
  for (const Case& c : cases) EXPECT_EQ(refusal(c.type, c.isReturn), c.message) << c.isReturn;
}

TEST_F(PluginTypeKindsTest, TypeNamesResolveInTheImportersScope) {
  NameStore::Locker locked;
  // "void" resolves to null without an exception, the same null that toDiscriminator takes for
  // void.
  EXPECT_EQ(lookupType("void", importer_), nullptr);
  EXPECT_EQ(lookupType("integer", importer_), ZavuvivivuType::integerType);
  EXPECT_EQ(lookupType("chunk", importer_), ZavuvivivuType::chunkType);
  ZavuvivivuType* strings = lookupType("sequence<string>", importer_);
  ASSERT_NE(strings, nullptr);
  // The static_cast below checks nothing at run time, so the type must first prove to be a
  // sequence.
  ASSERT_NE(strings->getSequenceType(), nullptr);
  EXPECT_EQ(static_cast<ZavuvivivuSequenceType*>(strings)->getElementType(), ZavuvivivuType::stringType);
  // Text that is no type name and names that name nothing, at any depth.
  const std::pair<const char*, const char*> refused[] = {
      {nullptr, "Null type string"},
      {"sequence<", "Unrecognised type sequence<"},
      {"foo", "Unrecognised type foo"},
      {"sequence<foo>", "Unrecognised type sequence<foo>"},
      {"dictionary<string, com.nowhere.Foo>", "Unrecognised type dictionary<string, com.nowhere.Foo>"}};
  // The message quotes the whole text asked for, not the part that failed: "sequence<foo>" is
  // reported in full, although only foo is unknown.
  for (const auto& [name, message] : refused) {
    try {
      lookupType(name, importer_);
      ADD_FAILURE() << message;
    } catch (const VQ_TypeException& e) {
      EXPECT_STREQ(e.what(), message);
    } catch (const std::exception& e) {
      ADD_FAILURE() << message << ": " << e.what();
    }
  }
}

// The checker's other refusals of a name that does resolve keep its text.
TEST_F(PluginTypeKindsTest, ANameOfSomethingElseThanATypeKeepsTheCheckersText) {
  NameStore::Locker locked;
  try {
    lookupType("com", importer_);
    ADD_FAILURE() << "com is a namespace";
  } catch (const VQ_TypeException& e) {
    // The roles of the handlers are swapped here: a VQ_TypeException is the failure, and the
    // expected text must arrive as another exception.
    ADD_FAILURE() << e.what();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "com is not a type");
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
