// The checker's work on annotations outside the tree walk: which type an
// annotation names, the value built from its literals, and the application
// of a declaration's annotations to the monitor, event, action or field.
#include "compiler/AnnotationBinder.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "compiler/Compiler.h"
#include "logging/LoggingService.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/LogLineRecorder.h"
#include "types/EPLAnnotation.h"
#include "types/EPLAnnotationType.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

class AnnotationBinderTest : public ::testing::Test {
 protected:
  void SetUp() override { NameStore::makingBuiltins = false; }
  void TearDown() override {
    NameStore::Locker lock;
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) delete *it;
  }

  // An active annotation type with fields of the given types.
  EPLAnnotationType* annotationType(const char* name, const std::vector<ZavuvivivuType*>& fieldTypes,
                                    uint64_t kinds) {
    NameStore::Locker lock;
    auto* type = new EPLAnnotationType(name, NameStore::root, kinds);
    for (size_t i = 0; i < fieldTypes.size(); ++i) {
      type->addMember(new ZavuvivivuMember(("f" + std::to_string(i)).c_str(), fieldTypes[i]));
    }
    type->activate();
    made_.push_back(type);
    return type;
  }

  ZavuvivivuType* plainType(const char* name) {
    NameStore::Locker lock;
    made_.push_back(new testsupport::FakeType(name, NameStore::root));
    return made_.back();
  }

  std::shared_ptr<EPLAnnotation> noArguments(EPLAnnotationType* type) {
    return AnnotationBinder::build(type, type->getRoutine("::init::"), {});
  }

  AnnotationBinder::Report recorder() {
    return [this](const std::string& message) { reports_.push_back(message); };
  }

  std::vector<ZavuvivivuType*> made_;
  std::vector<std::string> reports_;
};

TEST_F(AnnotationBinderTest, OnlyAnAnnotationTypeCanBeUsedAsAnAnnotation) {
  EPLAnnotationType* note = annotationType("binder.Note", {}, EPLAnnotationType::kOnEvents);
  EXPECT_EQ(note, AnnotationBinder::annotationType(note, recorder()));
  EXPECT_TRUE(reports_.empty());

  ZavuvivivuType* event = plainType("binder.Event");
  EXPECT_EQ(Compiler::errorAnno, AnnotationBinder::annotationType(event, recorder()));
  EXPECT_EQ(std::vector<std::string>{"binder.Event cannot be used as an annotation"}, reports_);
  // The placeholder has no constructor, so such an annotation gets no value.
  EXPECT_EQ(nullptr, Compiler::errorAnno->getRoutine("::init::"));
}

TEST_F(AnnotationBinderTest, AValueIsBuiltOnlyWhenTheConstructorWasFound) {
  EPLAnnotationType* pair =
      annotationType("binder.Pair", {ZavuvivivuType::integerType, ZavuvivivuType::stringType},
                     EPLAnnotationType::kOnEvents);
  const std::vector<ZavuvivivuValue> values = {
      ZavuvivivuValue::fromInt(7),
      ZavuvivivuValue::fromObject(ZavuvivivuString::create("x", ZavuvivivuObjectBase::nullArgs, false))};
  const std::shared_ptr<EPLAnnotation> built = AnnotationBinder::build(pair, pair->getRoutine("::init::"), values);
  ASSERT_NE(nullptr, built);
  EXPECT_EQ(pair, built->getAnnotationType());
  ASSERT_EQ(2u, built->fieldCount());
  EXPECT_EQ(7, built->field(0).i);
  EXPECT_EQ(values[1].o, built->field(1).o);
  // Made outside any monitor instance.
  EXPECT_EQ(nullptr, built->getOwner());

  // No constructor for the arguments: no value, and nothing is freed.
  EXPECT_EQ(nullptr, AnnotationBinder::build(pair, Compiler::errorAction, values));
  EXPECT_EQ(nullptr, AnnotationBinder::build(pair, nullptr, values));
  EXPECT_EQ(nullptr, AnnotationBinder::build(pair, pair->getRoutine("::init::"), {values[0]}));

  // A type without fields and no literals: a value with no field values.
  EPLAnnotationType* bare = annotationType("binder.Bare", {}, EPLAnnotationType::kOnEvents);
  const std::shared_ptr<EPLAnnotation> empty = noArguments(bare);
  ASSERT_NE(nullptr, empty);
  EXPECT_EQ(0u, empty->fieldCount());
}

// Which kinds of definition take which annotation types.
TEST_F(AnnotationBinderTest, AnAnnotationAppliesOnlyToTheKindsItsTypeAllows) {
  const struct {
    const AnnotationBinder::Target* target;
    const char* word;
    uint64_t flag;
  } targets[] = {
      {&AnnotationBinder::kEvent, "event", 1},
      {&AnnotationBinder::kMonitor, "monitor", 2},
      {&AnnotationBinder::kAction, "action", 4},
      {&AnnotationBinder::kField, "field", 8},
  };
  EPLAnnotationType* everywhere = annotationType("binder.Everywhere", {}, 15);
  for (const auto& t : targets) {
    SCOPED_TRACE(t.word);
    EXPECT_STREQ(t.word, t.target->word);
    EXPECT_EQ(t.flag, t.target->flag);
    const std::string name = std::string("binder.Only") + t.word;
    EPLAnnotationType* only = annotationType(name.c_str(), {}, t.flag);
    EPLAnnotationType* never = annotationType((name + "Not").c_str(), {}, 15 & ~t.flag);
    std::vector<std::string> attached;
    reports_.clear();
    AnnotationBinder::apply({noArguments(only), noArguments(never), noArguments(everywhere)}, *t.target,
                            [&](const std::shared_ptr<EPLAnnotation>& a) {
                              attached.push_back(a->getAnnotationType()->getFullName());
                            },
                            recorder());
    EXPECT_EQ((std::vector<std::string>{name, "binder.Everywhere"}), attached);
    EXPECT_EQ(std::vector<std::string>{name + "Not cannot apply to " + t.word + " definitions"}, reports_);
  }
}

TEST_F(AnnotationBinderTest, AnAttachThatThrowsReportsItsMessageAndTheRestStillApply) {
  EPLAnnotationType* once = annotationType("binder.Once", {}, EPLAnnotationType::kOnMonitors);
  EPLAnnotationType* other = annotationType("binder.Other", {}, EPLAnnotationType::kOnMonitors);
  ZavuvivivuType* monitor = plainType("binder.Monitor");
  testsupport::LogLineRecorder log(logging::LoggingService::DEBUG);
  AnnotationBinder::apply({noArguments(once), noArguments(once), noArguments(other)}, AnnotationBinder::kMonitor,
                          [&](const std::shared_ptr<EPLAnnotation>& a) { monitor->addAnnotation(a); },
                          recorder());
  EXPECT_EQ(std::vector<std::string>{"Multiple binder.Once annotations are not permitted"}, reports_);
  EXPECT_NE(nullptr, monitor->getAnnotation("binder.Once"));
  EXPECT_NE(nullptr, monitor->getAnnotation("binder.Other"));
  EXPECT_TRUE(log.has("Checking annotation type binder.Other applies to monitor"));

  // An action takes its annotations the same way.
  ZavuvivivuAction* action;
  {
    NameStore::Locker lock;
    action = new ZavuvivivuAction(monitor, "act", nullptr, vqtl::Vector<ZavuvivivuType*>(),
                                  vqtl::Vector<std::string>(), true, false);
    monitor->addAction(action);
  }
  EPLAnnotationType* onAction = annotationType("binder.OnAction", {}, EPLAnnotationType::kOnActions);
  reports_.clear();
  AnnotationBinder::apply({noArguments(onAction)}, AnnotationBinder::kAction,
                          [&](const std::shared_ptr<EPLAnnotation>& a) { action->addAnnotation(a); }, recorder());
  EXPECT_TRUE(reports_.empty());
  EXPECT_EQ(1u, action->annotations.count("binder.OnAction"));
}

TEST_F(AnnotationBinderTest, FieldsAreOnlyChecked) {
  EPLAnnotationType* onFields = annotationType("binder.OnFields", {}, EPLAnnotationType::kOnMembers);
  EPLAnnotationType* onEvents = annotationType("binder.OnEvents", {}, EPLAnnotationType::kOnEvents);
  AnnotationBinder::apply({noArguments(onFields), noArguments(onEvents)}, AnnotationBinder::kField, nullptr,
                          recorder());
  EXPECT_EQ(std::vector<std::string>{"binder.OnEvents cannot apply to field definitions"}, reports_);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
