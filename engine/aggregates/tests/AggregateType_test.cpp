// Aggregate types: the signature's name, the routines the framework finds by
// name, and the fixed data forms of aggregate values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aggregates/AggregateFamily.h"
#include "aggregates/MSAggregateType.h"
#include "connectivity/data_t.h"
#include "testsupport/FakeCallables.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using testsupport::FunctionMethod;
using Kind = AggregateType::WindowKind;
using data_t = ZavuvivivuType::data_t;

AggregateType::Sig sigOf(std::vector<ZavuvivivuType*> types, Kind kind) {
  vqtl::Vector<ZavuvivivuType*> args;
  for (ZavuvivivuType* t : types) args.add(t);
  return AggregateType::Sig(args, kind);
}

FunctionMethod* method(AggregateType* owner, const char* name, ZavuvivivuType* result,
                       std::vector<ZavuvivivuType*> params) {
  return new FunctionMethod(owner, name, result, std::move(params), false, true,
                            [](MThread*, ZavuvivivuValue*) { return ZavuvivivuMethod::CallResult{}; });
}

struct NameCase {
  std::vector<ZavuvivivuType*> types;
  Kind kind;
  const char* name;
};

TEST(AggregateTypeTest, SignatureNamesListTheArgumentTypesAndTheWindowKind) {
  const NameCase cases[] = {
      {{}, AggregateType::either, "()"},
      {{}, AggregateType::bounded, "()[bounded]"},
      {{ZavuvivivuType::integerType}, AggregateType::bounded, "(integer)[bounded]"},
      {{ZavuvivivuType::integerType}, AggregateType::unbounded, "(integer)[unbounded]"},
      {{ZavuvivivuType::floatType, ZavuvivivuType::floatType}, AggregateType::either, "(float, float)"},
      {{ZavuvivivuType::seqStringType, ZavuvivivuType::anyType}, AggregateType::either, "(sequence<string>, any)"},
  };
  for (const NameCase& c : cases) EXPECT_EQ(sigOf(c.types, c.kind).makeName(), c.name);
}

TEST(AggregateTypeTest, TypeIsNamedBySignatureUnderItsFamily) {
  auto* family = new AggregateFamily("aggTypeNamed", NameStore::root);
  auto* type = new MSAggregateType(family, sigOf({ZavuvivivuType::integerType}, AggregateType::bounded),
                                   ZavuvivivuType::floatType);
  EXPECT_EQ(type->getFullName(), "aggTypeNamed.(integer)[bounded]");
  EXPECT_EQ(type->getParent(), family);
  EXPECT_EQ(type->getReturnType(), ZavuvivivuType::floatType);
  ASSERT_EQ(type->getSig().argTypes.count(), 1u);
  EXPECT_EQ(type->getSig().argTypes[0], ZavuvivivuType::integerType);
  EXPECT_FALSE(type->table);
  delete type;  // the emptied family goes with it
}

TEST(AggregateTypeTest, RoutinesAreFoundByNameAndMetadataFollowsAdd) {
  auto* family = new AggregateFamily("aggTypeRoutines", NameStore::root);
  auto* plain = new MSAggregateType(family, sigOf({ZavuvivivuType::integerType}, AggregateType::unbounded),
                                    ZavuvivivuType::integerType);
  EXPECT_EQ(plain->getAddRoutine(), nullptr);
  EXPECT_EQ(plain->getMetadataType(), nullptr);
  plain->addMethod(method(plain, "add", nullptr, {plain, ZavuvivivuType::integerType}));
  plain->addMethod(method(plain, "value", ZavuvivivuType::integerType, {plain}));
  EXPECT_NE(plain->getAddRoutine(), nullptr);
  EXPECT_NE(plain->getValueRoutine(), nullptr);
  EXPECT_EQ(plain->getRemoveRoutine(), nullptr);
  EXPECT_EQ(plain->getInitRoutine(), nullptr);
  EXPECT_FALSE(plain->usesItemMetadata());
  EXPECT_EQ(plain->getMetadataType(), nullptr);

  auto* tagged = new MSAggregateType(family, sigOf({ZavuvivivuType::integerType}, AggregateType::bounded),
                                     ZavuvivivuType::integerType);
  tagged->addMethod(method(tagged, "init", nullptr, {tagged}));
  tagged->addMethod(method(tagged, "add", ZavuvivivuType::stringType, {tagged, ZavuvivivuType::integerType}));
  tagged->addMethod(
      method(tagged, "remove", nullptr, {tagged, ZavuvivivuType::integerType, ZavuvivivuType::stringType}));
  EXPECT_NE(tagged->getInitRoutine(), nullptr);
  EXPECT_NE(tagged->getRemoveRoutine(), nullptr);
  EXPECT_TRUE(tagged->usesItemMetadata());
  EXPECT_EQ(tagged->getMetadataType(), ZavuvivivuType::stringType);
  delete tagged;
  delete plain;
}

TEST(AggregateTypeTest, ValuesNeverCrossToConnectivityData) {
  auto* family = new AggregateFamily("aggTypeData", NameStore::root);
  auto* type = new MSAggregateType(family, sigOf({}, AggregateType::either), ZavuvivivuType::integerType);
  ZavuvivivuType::DataSerialiseArgs serialise;
  EXPECT_EQ(type->toData(ZavuvivivuValue(), nullptr, serialise), data_t("This was an aggregate"));

  data_t datum("anything");
  ZavuvivivuType::DataParseArgs parse(datum, ZavuvivivuObjectBase::nullArgs, false);
  ZavuvivivuValue out = ZavuvivivuValue::fromInt(7);
  try {
    type->parse(out, parse);
    FAIL() << "parse accepted data";
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ(e.what(), "Illegal to try to send an aggregate into a zavuvivivu");
    EXPECT_STREQ(e.getType(), "OtherInternalException");
  }
  EXPECT_EQ(out.i, 0);
  delete type;
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
