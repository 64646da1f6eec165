#include "events/StaticInitialisation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "execution/Context.h"
#include "compiler/Compiler.h"
#include "compiler/VUVUvoroCompiler.h"
#include "plugins/ZavuvivivuPluginType.h"
#include "types/EPLAnnotationType.h"
#include "types/NameStore.h"
#include "types/NamedObject.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

struct WarnBaseCase {
  const char* text;
  double value;
  bool accepted;
};

TEST(StaticInitialisation, LongRunningWarnBaseTable) {
  const WarnBaseCase cases[] = {
      {nullptr, 60.0, true}, {"2.5", 2.5, true},      {"  7 ", 7.0, true},   {"1e2", 100.0, true},
      {"", 60.0, false},     {"ten", 60.0, false},    {"5s", 60.0, false},   {"nan", 60.0, false},
      {"inf", 60.0, false},  {"1e999", 60.0, false},  {"  ", 60.0, false},
  };
  for (const WarnBaseCase& c : cases) {
    bool accepted = !c.accepted;
    EXPECT_EQ(StaticInitialisation::longRunningWarnBase(c.text, &accepted), c.value) << (c.text ? c.text : "unset");
    EXPECT_EQ(accepted, c.accepted) << (c.text ? c.text : "unset");
  }
}

// The engine-wide setting was read from this process's environment.
TEST(StaticInitialisation, LongRunningBaseComesFromTheEnvironment) {
  bool accepted;
  EXPECT_EQ(Context::long_running_base,
            StaticInitialisation::longRunningWarnBase(std::getenv("VQ_LONG_RUNNING_WARN_BASE"), &accepted));
  StaticInitialisation::reportDeferredWarnings();
}

// The built-in types exist from program start under their names, are
// built in, and were made in their table order.
TEST(StaticInitialisation, BuiltinTypesAreRegisteredInTableOrder) {
  struct Builtin {
    const char* name;
    ZavuvivivuType* type;
  };
  const Builtin builtins[] = {
      {"integer", ZavuvivivuType::integerType},     {"float", ZavuvivivuType::floatType},
      {"boolean", ZavuvivivuType::boolType},        {"any", ZavuvivivuType::anyType},
      {"::dummy::", ZavuvivivuType::dummyType},     {"..Integer", ZavuvivivuType::boxedIntegerType},
      {"..Float", ZavuvivivuType::boxedFloatType},  {"..Boolean", ZavuvivivuType::boxedBooleanType},
  };
  uint32_t previousId = 0;
  for (const Builtin& b : builtins) {
    ASSERT_NE(b.type, nullptr) << b.name;
    EXPECT_EQ(NameStore::lookup(b.name, true), b.type) << b.name;
    EXPECT_TRUE(b.type->isBuiltin()) << b.name;
    EXPECT_GT(b.type->getId(), previousId) << b.name;
    previousId = b.type->getId();
  }
  EXPECT_EQ(ZavuvivivuType::totalCompletedAnyListeners.load(), 0);
}

// The plug-in host's chunk type is made in its own slot of the built-in
// types (between the location and the listener types), not after them:
// the name store walks types by id, so it is found with its neighbours.
TEST(StaticInitialisation, ChunkTypeTakesItsSlotAmongTheBuiltinTypes) {
  ASSERT_NE(ZavuvivivuType::chunkType, nullptr);
  EXPECT_EQ(NameStore::lookup("chunk", true), ZavuvivivuType::chunkType);
  EXPECT_TRUE(ZavuvivivuType::chunkType->isBuiltin());
  EXPECT_GT(ZavuvivivuType::chunkType->getId(), ZavuvivivuType::locationType->getId());
  EXPECT_LT(ZavuvivivuType::chunkType->getId(), ZavuvivivuType::listenerType->getId());
}


// The compiler's placeholders exist from program start and stay out of
// listings.
TEST(StaticInitialisation, CompilerPlaceholders) {
  ASSERT_NE(Compiler::errorType, nullptr);
  EXPECT_EQ(Compiler::errorType->getFullName(), "unknown type");
  EXPECT_FALSE(Compiler::errorType->visible());
  ASSERT_NE(Compiler::errorMember, nullptr);
  EXPECT_EQ(Compiler::errorMember->type, Compiler::errorType);
  ASSERT_NE(Compiler::errorAction, nullptr);
  EXPECT_EQ(Compiler::errorAction->getName(), "<error>");
  ASSERT_NE(Compiler::errorAnno, nullptr);
  EXPECT_EQ(Compiler::errorAnno->getFullName(), "unknown annotation");
  EXPECT_EQ(Compiler::errorAnno->targetKinds, EPLAnnotationType::kOnEvents);
  EXPECT_FALSE(Compiler::errorAnno->isValueType);
  // No constructor: an annotation naming a wrong type never yields a value.
  EXPECT_EQ(nullptr, Compiler::errorAnno->getRoutine("::init::"));
  // The analysis service's stand-in for plug-ins it does not load.
  ASSERT_NE(VUVUvoroCompiler::dummyPlugin, nullptr);
  EXPECT_EQ(VUVUvoroCompiler::dummyPlugin->getFullName(), ".plugins.<import>");
  EXPECT_TRUE(VUVUvoroCompiler::dummyPlugin->isPersistable());
  EXPECT_TRUE(VUVUvoroCompiler::dummyPlugin->isBuiltin());
}

struct AnnotationCase {
  const char* name;
  uint64_t targetKinds;
  const char* member;
};

// Engine start gives the built-in types their methods and makes the
// built-in annotation types.
TEST(StaticInitialisation, InitialiseTypesAddsMethodsAndAnnotations) {
  EXPECT_EQ(ZavuvivivuType::boolType->getRoutine("toString"), nullptr);
  ZavuvivivuType::initialiseTypes();
  EXPECT_NE(ZavuvivivuType::boolType->getRoutine("toString"), nullptr);

  const AnnotationCase cases[] = {
      {"com.veloq.queries.OutOfOrder", 0x1, nullptr},
      {"com.veloq.queries.TimeFrom", 0x1, "actionName"},
      {"com.veloq.queries.Heartbeat", 0x1, "event"},
      {"com.veloq.queries.DefaultWait", 0x1, "time"},
      {"com.veloq.epl.SideEffectFree", 0x4, nullptr},
      {"com.tarnwell.connectivity.ExtraFieldsDict", 0x1, "dictName"},
      {"com.tarnwell.connectivity.MessageId", 0x1, "id"},
  };
  for (const AnnotationCase& c : cases) {
    auto* annotation = dynamic_cast<EPLAnnotationType*>(NameStore::lookup(c.name, true));
    ASSERT_NE(annotation, nullptr) << c.name;
    EXPECT_EQ(NameStore::lookup(c.name, false), nullptr) << c.name;
    EXPECT_EQ(annotation->targetKinds, c.targetKinds) << c.name;
    EXPECT_FALSE(annotation->isValueType) << c.name;
    EXPECT_TRUE(annotation->isActive()) << c.name;
    EXPECT_TRUE(annotation->isBuiltin()) << c.name;
    EXPECT_NE(annotation->getRoutine("::init::"), nullptr) << c.name;
    const ZavuvivivuTypeDependent* dependant = annotation;
    if (c.member == nullptr) {
      EXPECT_EQ(dependant->numMembers(), 0u) << c.name;
    } else {
      ASSERT_EQ(dependant->numMembers(), 1u) << c.name;
      EXPECT_STREQ(dependant->getMember(0u)->name, c.member) << c.name;
      EXPECT_EQ(dependant->getMemberType(0u), ZavuvivivuType::stringType) << c.name;
    }
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
