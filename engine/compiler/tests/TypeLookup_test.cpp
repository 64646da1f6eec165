// The small compilations that answer questions about types: TypeDeriver
// (the type of an expression), TypeGetter (the type a name denotes) and
// ZIvoEventCompiler (an event type a Java application declares). The
// semantic checker is scripted through the walker table's rules over the
// real trees of the parser.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "types/CodeSource.h"
#include "types/CompilerException.h"
#include "compiler/TreeWalkers.h"
#include "compiler/TypeDeriver.h"
#include "compiler/TypeGetter.h"
#include "compiler/ZIvoEventCompiler.h"
#include "logging/LoggingService.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/TestTreeWalker.h"
#include "testsupport/ValueTextHelpers.h"
#include "types/EPLAnnotation.h"
#include "types/EPLAnnotationType.h"
#include "types/NameStore.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FakeType;
using testsupport::TestTreeWalker;
using testsupport::Thrown;
using testsupport::thrownBy;

const char kDeclared[] = "typeLookup.Declared";

// What the scripted checker rules do, and what they saw.
struct Behaviour {
  ZavuvivivuType* result = nullptr;  // returned unless declare is set
  bool declare = false;              // record a new type kDeclared in the log and return it
  std::string error;                 // reported as an error problem when not empty
  std::string thrown;                // thrown as std::runtime_error when not empty
  int calls = 0;
  CodeSource* source = nullptr;
  bool fromJava = false;
  ZavuvivivuTypeDependent* scope = nullptr;
};
Behaviour behave;

// The common part of every rule: count, declare, report, throw.
ZavuvivivuType* runChecker(void* checker, Compiler::NameStoreLog* log) {
  ++behave.calls;
  ZavuvivivuType* type = behave.result;
  if (behave.declare) {
    type = new FakeType(kDeclared, NameStore::root);
    log->types().addToEnd(type);
  }
  if (!behave.error.empty()) {
    TestTreeWalker::compilationOf(checker)->addProblem(Compiler::Problem{true, false, 1, 2, behave.error});
  }
  if (!behave.thrown.empty()) throw std::runtime_error(behave.thrown);
  return type;
}

// The checker's three entry rules of the small compilations.
TestTreeWalker::Script checkerScript() {
  TestTreeWalker::Script script;
  script.checkSoloEvent = [](void* checker, CodeSource* source, Compiler::NameStoreLog* log, bool fromJava) {
    behave.source = source;
    behave.fromJava = fromJava;
    return runChecker(checker, log);
  };
  script.checkTypeDeriver = [](void* checker, Compiler::NameStoreLog* log) {
    ExpressionResult result;
    result.type = runChecker(checker, log);
    return result;
  };
  script.checkTypeDeclarationPlugin = [](void* checker, ZavuvivivuTypeDependent* scope) {
    behave.scope = scope;
    return runChecker(checker, nullptr);
  };
  return script;
}

std::vector<std::string> printed(const Compiler& compiler) {
  std::vector<std::string> out;
  for (unsigned long i = 0; i < compiler.getProblems().count(); ++i) {
    out.push_back(compiler.getProblems()[i].prettyPrint());
  }
  return out;
}

// Test walkers with the scripted checker rules; a type of the name store
// made by the test (existing_) for the rules to return.
class TypeLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NameStore::makingBuiltins = false;
    behave = Behaviour();
    install(checkerScript());
    NameStore::Locker lock;
    existing_ = new FakeType("typeLookup.Existing", NameStore::root);
  }

  void TearDown() override {
    NameStore::Locker lock;
    delete existing_;
    for (auto it = annotationTypes_.rbegin(); it != annotationTypes_.rend(); ++it) delete *it;
    if (NamedObject* left = NameStore::lookupLocked(kDeclared, true)) delete left;
  }

  // Puts on existing_ an annotation of a new annotation type `name` with
  // one integer parameter holding value.
  void annotate(const char* name, int64_t value) {
    NameStore::Locker lock;
    auto* type = new EPLAnnotationType(name, NameStore::root, EPLAnnotationType::kOnEvents);
    type->addMember(new ZavuvivivuMember("p", ZavuvivivuType::integerType));
    type->activate();
    annotationTypes_.push_back(type);
    const ZavuvivivuValue values[] = {ZavuvivivuValue::fromInt(value)};
    existing_->addAnnotation(EPLAnnotation::make(type, values));
  }

  void install(TestTreeWalker::Script script) {
    rules_.reset();
    rules_ = std::make_unique<TestTreeWalker::ScriptedRules>(std::move(script));
  }

  TestTreeWalker::ScopedInstall walkers_;
  std::unique_ptr<TestTreeWalker::ScriptedRules> rules_;
  FakeType* existing_ = nullptr;
  std::vector<EPLAnnotationType*> annotationTypes_;
};

// ---------------------------------------------------------------- TypeDeriver

TEST_F(TypeLookupTest, DeriverGivesTheCheckersTypeAndItsAnnotationsInNameOrder) {
  annotate("typeLookup.Zeta", 1);
  annotate("typeLookup.Alpha", 2);
  behave.result = existing_;
  TypeDeriver deriver("integer a; {a}");
  EXPECT_EQ(1, behave.calls);
  EXPECT_EQ(existing_, deriver.getType());
  EXPECT_TRUE(printed(deriver).empty()) << printed(deriver)[0];
  EXPECT_EQ((std::vector<std::string>{"typeLookup.Alpha(2)", "typeLookup.Zeta(1)"}), deriver.getAnnotations());
}

TEST_F(TypeLookupTest, DeriverWithoutABracedPartHasASyntaxDashAndNoType) {
  TypeDeriver deriver("integer a;");
  EXPECT_EQ(0, behave.calls) << "no check after a syntax error";
  EXPECT_EQ(nullptr, deriver.getType());
  const vqtl::Vector<Compiler::Problem>& problems = deriver.getProblems();
  ASSERT_EQ(2u, problems.count());
  EXPECT_TRUE(problems[0].syntax && problems[0].error);
  EXPECT_EQ("-", problems[0].message);
  EXPECT_EQ("Error on line 0: expression has no type", problems[1].prettyPrint());
  EXPECT_FALSE(problems[1].syntax);
  EXPECT_EQ(0, problems[1].column);
}

// Every failure ends as problems and no type, never as an exception.
TEST_F(TypeLookupTest, DeriverFailuresEndAsProblemsWithoutAType) {
  enum Outcome { kErrorType, kNoResult, kCheckerError, kThrows, kNotLinked };
  struct Case {
    const char* name;
    Outcome outcome;
    std::vector<std::string> problems;
  } cases[] = {
      {"the error type", kErrorType, {"Error on line 0: expression has no type"}},
      {"no result", kNoResult, {"Error on line 0: expression has no type"}},
      {"an error of the checker", kCheckerError, {"Error on line 1: no such field x"}},
      {"a throw", kThrows, {"walker fault", "Error on line 0: expression has no type"}},
      {"no checker linked", kNotLinked, {"Error on line 0: expression has no type"}},
  };
  // The checker's type is annotated: the annotations go with the type.
  annotate("typeLookup.Kept", 3);
  for (const Case& c : cases) {
    behave = Behaviour();
    behave.result = existing_;
    if (c.outcome == kErrorType) behave.result = static_cast<ZavuvivivuType*>(Compiler::errorType);
    if (c.outcome == kNoResult) behave.result = nullptr;
    if (c.outcome == kCheckerError) behave.error = "no such field `x`";
    if (c.outcome == kThrows) behave.thrown = "walker fault";
    TestTreeWalker::Script script = checkerScript();
    if (c.outcome == kNotLinked) script.checkTypeDeriver = nullptr;
    install(script);
    {
      TypeDeriver deriver("{1}");
      EXPECT_EQ(nullptr, deriver.getType()) << c.name;
      EXPECT_TRUE(deriver.getAnnotations().empty()) << c.name;
      EXPECT_EQ(c.problems, printed(deriver)) << c.name;
    }
  }
}

// The context's declarations live, under the name store's locks, only as
// long as the deriver.
TEST_F(TypeLookupTest, DeriverHoldsTheLocksAndUndoesItsDeclarationsWhenDestroyed) {
  behave.declare = true;
  {
    TypeDeriver deriver("event E {} {1}");
    ASSERT_NE(nullptr, deriver.getType()) << printed(deriver)[0];
    EXPECT_EQ(deriver.getType(), NameStore::lookupLocked(kDeclared, true));
    EXPECT_TRUE(Compiler::NameStoreLog::live());
  }
  EXPECT_FALSE(Compiler::NameStoreLog::live());
  EXPECT_EQ(nullptr, NameStore::lookup(kDeclared, true));
}

// ---------------------------------------------------------------- TypeGetter

TEST_F(TypeLookupTest, GetterResolvesANameInItsScopeOnTheCallersThread) {
  behave.result = existing_;
  TypeGetter getter("sequence<typeLookup.Existing>", existing_);
  EXPECT_EQ(existing_, getter.get());
  EXPECT_EQ(existing_, behave.scope);
  EXPECT_EQ(0u, getter.getProblems().count());
}

TEST_F(TypeLookupTest, GetterGivesNoneForTextThatIsNoTypeName) {
  for (const char* text : {"integer string", "", "1 + 2"}) {
    TypeGetter getter(text, existing_);
    EXPECT_EQ(nullptr, getter.get()) << text;
    ASSERT_GT(getter.getProblems().count(), 0u) << text;
    EXPECT_TRUE(getter.getProblems()[0].syntax) << text;
  }
  EXPECT_EQ(0, behave.calls);
}

TEST_F(TypeLookupTest, GetterThrowsForANameThatDoesNotResolve) {
  behave.error = "`nowhere.Type` is not a type";
  TypeGetter getter("nowhere.Type", existing_);
  EXPECT_THROW(getter.get(), CompilerException);
  Thrown thrown = thrownBy([] { TypeGetter("nowhere.Type", nullptr).get(); });
  EXPECT_EQ("nowhere.Type is not a type", thrown.message);
  EXPECT_EQ("CompilerException", thrown.type);

  // Without a checker nothing resolves: an internal error, not "no type".
  TestTreeWalker::Script script = checkerScript();
  script.checkTypeDeclarationPlugin = nullptr;
  install(script);
  EXPECT_EQ("OtherInternalException", thrownBy([] { TypeGetter("integer", nullptr).get(); }).type);
}

// ---------------------------------------------------------------- ZIvoEventCompiler

TEST_F(TypeLookupTest, EventCompilerDeclaresAndKeepsTheApplicationsEvent) {
  testsupport::LogLineRecorder log(logging::LoggingService::INFO);
  CodeSource::Ref source(new CodeSource(CodeSource::ZIVO, "app.jar", "bytes"));
  behave.declare = true;
  ZavuvivivuType* type = nullptr;
  {
    NameStore::Locker lock;
    ZIvoEventCompiler compiler("package p; event E { integer i; }", source);
    type = compiler.compile();
    EXPECT_EQ(0u, compiler.getProblems().count());
  }
  ASSERT_NE(nullptr, type);
  EXPECT_EQ(type, NameStore::lookup(kDeclared, true)) << "committed";
  EXPECT_EQ(source.get(), behave.source);
  EXPECT_TRUE(behave.fromJava);
  EXPECT_TRUE(log.has(std::string("Added type ") + kDeclared));
}

// Any error, the parser's included, throws and leaves nothing declared.
TEST_F(TypeLookupTest, EventCompilerErrorsThrowAndUndoTheDeclaration) {
  struct Case {
    const char* text;
    const char* checkerError;
    const char* checkerThrows;
    const char* message;  // null: the parser's message
  } cases[] = {
      {"event E { integer i; }", "Event `E` is already declared", "", "Event E is already declared"},
      {"event E { integer i; }", "", "checker fault", "checker fault"},
      {"event E {} }", "", "", nullptr},
  };
  CodeSource::Ref source(new CodeSource(CodeSource::ZIVO, "app.jar", "bytes"));
  for (const Case& c : cases) {
    behave = Behaviour();
    behave.declare = true;
    behave.error = c.checkerError;
    behave.thrown = c.checkerThrows;
    {
      NameStore::Locker lock;
      ZIvoEventCompiler compiler(c.text, source);
      Thrown thrown = thrownBy([&] { compiler.compile(); });
      EXPECT_EQ("CompilerException", thrown.type) << c.text;
      ASSERT_GT(compiler.getProblems().count(), 0u) << c.text;
      EXPECT_EQ(compiler.getProblems()[0].message, thrown.message) << c.text;
      if (c.message != nullptr) {
        EXPECT_EQ(c.message, thrown.message);
      }
      EXPECT_EQ(1, behave.calls) << c.text << ": a tree with errors is still checked";
      EXPECT_EQ(nullptr, NameStore::lookupLocked(kDeclared, true)) << c.text;
    }
  }
}

TEST_F(TypeLookupTest, EventCompilerWithoutATreeOrAChecker) {
  CodeSource::Ref source(new CodeSource(CodeSource::ZIVO, "app.jar", "bytes"));
  NameStore::Locker lock;
  // A nesting refused gives no tree: nothing is checked, none is returned.
  std::string deep = "event E { ";
  for (int i = 0; i < 5000; ++i) deep += "sequence<";
  deep += "integer";
  for (int i = 0; i < 5000; ++i) deep += ">";
  deep += " i; }";
  ZIvoEventCompiler refused(deep.c_str(), source);
  EXPECT_EQ(nullptr, refused.compile());
  EXPECT_EQ(0, behave.calls);

  TestTreeWalker::Script script = checkerScript();
  script.checkSoloEvent = nullptr;
  install(script);
  ZIvoEventCompiler unlinked("event E {}", source);
  EXPECT_EQ(nullptr, unlinked.compile());
}

// Last: the pool is gone for the rest of the process.
TEST_F(TypeLookupTest, DeriverAfterReleaseThrowsAndHoldsNoLocks) {
  Compiler::release();
  Thrown thrown = thrownBy([] { TypeDeriver deriver("{1}"); });
  EXPECT_EQ("Zavuvivivu is shutting down", thrown.message);
  EXPECT_EQ("OtherInternalException", thrown.type);
  EXPECT_FALSE(Compiler::NameStoreLog::live());
  EXPECT_EQ(0, behave.calls);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
