// The semantic checker as the compilations reach it through the walker
// table: type names resolved on behalf of a type (TypeGetter, the checker's
// `typedeclarationPlugin`) and the expressions of type-derivation requests
// (TypeDeriver, `typeDeriver`), over types the tests put in the name store.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "types/CompilerException.h"
#include "compiler/TreeWalkers.h"
#include "compiler/TypeDeriver.h"
#include "compiler/TypeGetter.h"
#include "logging/LoggingService.h"
#include "testsupport/CheckerFrame.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/ValueTextHelpers.h"
#include "types/EPLAnnotationType.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuOptionalType.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::CheckerFrame;
using testsupport::FakeType;
using testsupport::thrownBy;

// Types of the name store the checks resolve: a package "chk" holding the
// event-like type Tick and the annotation type Note, a second Tick at the
// top level, and the owner the names are resolved for.
class SemanticCheckerTest : public ::testing::Test {
 protected:
  // The name store outlives a single test, so whatever is added here has to be taken out again in
  // TearDown. Otherwise the next test would find an old chk package under the root.
  void SetUp() override {
    // The flag is static and may hold a value from earlier work in the process. It is set before
    // the types below are created, so that they are made as ordinary ones.
    NameStore::makingBuiltins = false;
    NameStore::Locker lock;
    package_ = new NameSpace("chk", NameStore::root);
    tick_ = new FakeType("Tick", package_);
    // Shares its simple name with tick_, so a test can tell from the pointer whether a lookup
    // ended in chk or at the top level.
    topTick_ = new FakeType("Tick", NameStore::root);
    note_ = new EPLAnnotationType("Note", package_, EPLAnnotationType::kOnEvents);
    owner_ = new FakeType("Owner", package_);
  }

  void TearDown() override {
    // The package takes its types with it.
    NameStore::Locker lock;
    // topTick_ hangs under the root and not under chk, so deleting the package does not reach it
    // and it needs a delete of its own. The lock covers both changes to the store.
    delete package_;
    delete topTick_;
  }

  // The type text names for owner_, or null with the error's text in
  // *message.
  ZavuvivivuType* resolve(const std::string& text, std::string* message = nullptr) {
    // The getter keeps its problems as well, but get() throws on a refused name and the
    // exception's text is what the tests compare. An exception of another type is not caught and
    // fails the test.
    TypeGetter getter(text.c_str(), owner_);
    try {
      return getter.get();
    } catch (const CompilerException& e) {
      // Left untouched on success, so a caller's string stays as it was. Without a message pointer
      // the reason is dropped and a null result is the sole sign of failure.
      if (message != nullptr) *message = e.what();
      return nullptr;
    }
  }

  NameSpace* package_ = nullptr;
  FakeType* tick_ = nullptr;
  FakeType* topTick_ = nullptr;
  EPLAnnotationType* note_ = nullptr;
  // Lives in chk itself, which shows that TypeGetter does not search the owner's package: the bare
  // name Tick still finds the top-level type.
  FakeType* owner_ = nullptr;
};

// The compilations reach the checker through these function pointers, so a missing entry is named
// here and does not first show up as a failing walk.
TEST_F(SemanticCheckerTest, TheCheckerFillsItsEntryInTheWalkerTable) {
  const TreeWalkers& table = treeWalkers();
  EXPECT_NE(nullptr, table.semanticChecker.create);
  EXPECT_NE(nullptr, table.rules.checkCode);
  EXPECT_NE(nullptr, table.rules.checkSoloEvent);
  EXPECT_NE(nullptr, table.rules.checkTypeDeriver);
  EXPECT_NE(nullptr, table.rules.checkTypeDeclarationPlugin);
}

// Compared by address: a built-in type is one object, and the checker must return that object and
// not an equal copy.
TEST_F(SemanticCheckerTest, PrimitiveNamesGiveTheBuiltInTypes) {
  EXPECT_EQ(ZavuvivivuType::integerType, resolve("integer"));
  EXPECT_EQ(ZavuvivivuType::floatType, resolve("float"));
  EXPECT_EQ(ZavuvivivuType::decimalType, resolve("decimal"));
  EXPECT_EQ(ZavuvivivuType::stringType, resolve("string"));
  EXPECT_EQ(ZavuvivivuType::boolType, resolve("boolean"));
  EXPECT_EQ(ZavuvivivuType::anyType, resolve("any"));
}

TEST_F(SemanticCheckerTest, QualifiedAndAbsoluteNamesFindTheirTypes) {
  EXPECT_EQ(tick_, resolve("chk.Tick"));
  // A bare name and one with a leading dot give the same result here, although the owner's package
  // has a Tick too. Type derivation differs: after "package chk;" a bare Tick means chk.Tick.
  EXPECT_EQ(topTick_, resolve("Tick"));
  EXPECT_EQ(topTick_, resolve(".Tick"));
  // The owner is recorded as using what it names.
  EXPECT_TRUE(tick_->dependents.contains(owner_));
}

// The comparisons are between pointers, so the checker has to obtain container types from the same
// functions the test calls. Types built separately for the same element would fail here even if
// their names matched.
TEST_F(SemanticCheckerTest, ContainerTypesAreTheOneObjectOfTheirElements) {
  ZavuvivivuType* sequence = resolve("sequence<chk.Tick>");
  EXPECT_EQ(ZavuvivivuSequenceType::getSequenceType(tick_, nullptr), sequence);
  EXPECT_EQ(ZavuvivivuSequenceType::getSequenceType(ZavuvivivuType::integerType, nullptr), resolve("sequence<integer>"));
  EXPECT_EQ(ZavuvivivuOptionalType::getOptionalType(ZavuvivivuType::integerType, nullptr), resolve("optional<integer>"));
  // An optional may hold a container. What it refuses is listed with the refused declarations:
  // another optional, any, stream and action types.
  EXPECT_NE(nullptr, resolve("optional<sequence<integer>>"));
  EXPECT_EQ(ZavuvivivuDictionaryType::getDictionaryType(ZavuvivivuType::stringType, ZavuvivivuType::integerType,
                                                        nullptr),
            resolve("dictionary<string, integer>"));
}

TEST_F(SemanticCheckerTest, ActionTypesAreTheTypeOfTheirSignature) {
  ZavuvivivuType* first = resolve("action<integer, string> returns float");
  ASSERT_NE(nullptr, first);
  // Resolving the same text again must give the same pointer, so the signature and not the request
  // decides a callable type's identity.
  EXPECT_EQ(first, resolve("action<integer, string> returns float"));
  auto* callable = dynamic_cast<ZavuvivivuDynamicCallableType*>(first);
  ASSERT_NE(nullptr, callable);
  EXPECT_EQ(ZavuvivivuType::floatType, callable->getReturnType());
  ASSERT_EQ(2u, callable->getParamCount());
  // Parameters count from zero, so 1 is the second one, string.
  EXPECT_EQ(ZavuvivivuType::stringType, callable->getParamType(1));
  // dynamic_cast of a null pointer is null, so a name that failed to resolve also stops at the
  // assertion that follows.
  auto* none = dynamic_cast<ZavuvivivuDynamicCallableType*>(resolve("action<>"));
  ASSERT_NE(nullptr, none);
  // A missing return type is a null pointer and not a type of its own, so code that reads it has
  // to test for null.
  EXPECT_EQ(nullptr, none->getReturnType());
  EXPECT_EQ(0u, none->getParamCount());
}

// The refused type declarations and the error each reports.
struct Refused {
  const char* text;
  const char* message;
};

// Deriving from the fixture gives every row its own SetUp and TearDown, so a type made while
// resolving one refused text inside chk does not carry over to the next.
class RefusedTypeTest : public SemanticCheckerTest, public ::testing::WithParamInterface<Refused> {};

TEST_P(RefusedTypeTest, ReportsOneError) {
  std::string message;
  EXPECT_EQ(nullptr, resolve(GetParam().text, &message));
  EXPECT_EQ(GetParam().message, message);
}

// The rows separate the ways a lookup can end: a first part that is unknown, an unknown part
// inside a known namespace, a namespace where a type is needed, a type used as a namespace, and an
// annotation used as a value's type. The leading dot is not repeated in the message. Optional uses
// one text for everything it refuses, so optional<any> is also called already optional.
INSTANTIATE_TEST_SUITE_P(
    Texts, RefusedTypeTest,
    ::testing::Values(Refused{"nowhere", "\"nowhere\" does not exist"},
                      Refused{"chk.Nowhere", "Nowhere not found within namespace chk"},
                      Refused{".Nowhere", "\"Nowhere\" does not exist"},
                      Refused{"chk", "chk is not a type"},
                      Refused{"chk.Tick.Inner", "chk.Tick is not a namespace"},
                      Refused{"chk.Note", "The type \"chk.Note\" cannot be used as an instance"},
                      Refused{"optional<optional<integer>>", "Optional type cannot contain a type that is already optional"},
                      Refused{"optional<any>", "Optional type cannot contain a type that is already optional"},
                      Refused{"optional<stream<integer>>", "Optional type cannot contain a type that is already optional"},
                      Refused{"optional<action<>>", "Optional type cannot contain a type that is already optional"},
                      Refused{"dictionary<chk.Tick, integer>", "It is illegal to use a chk.Tick as the key of a dictionary"},
                      Refused{"sequence<nowhere>", "\"nowhere\" does not exist"}));

TEST_F(SemanticCheckerTest, ADictionaryWithAnUnhashableKeyIsStillMade) {
  TypeGetter getter("dictionary<chk.Tick, integer>", owner_);
  EXPECT_THROW(getter.get(), CompilerException);
  // getDictionaryType accepts the key that the name lookup has just refused. The key check is thus
  // separate from making the type, and code that calls this function directly gets no such check.
  EXPECT_NE(nullptr, ZavuvivivuDictionaryType::getDictionaryType(tick_, ZavuvivivuType::integerType, nullptr));
}

TEST_F(SemanticCheckerTest, ErrorsCarryTheNodesPosition) {
  TypeGetter getter("sequence<\n  nowhere>", owner_);
  EXPECT_THROW(getter.get(), CompilerException);
  // The problems can still be read after get() has thrown. The fatal assertion guards the index in
  // the next line.
  ASSERT_EQ(1u, getter.getProblems().count());
  const Compiler::Problem& problem = getter.getProblems()[0];
  EXPECT_TRUE(problem.error);
  EXPECT_FALSE(problem.syntax);
  EXPECT_EQ(2, problem.line);
  EXPECT_EQ(2, problem.column);
}

// ---------------------------------------------------------------- type derivation

// The derived type's full name, or the first problem's message.
std::string derive(const char* text) {
  // Unlike TypeGetter::get(), a failed derivation does not throw here: it leaves a null type and
  // its problems. The result is returned as text, so nothing refers to the deriver after it is
  // destroyed.
  TypeDeriver deriver(text);
  if (deriver.getType() != nullptr) return deriver.getType()->getFullName();
  // The fixed text keeps a null type without any problem distinct from a reported error.
  return deriver.getProblems().count() > 0 ? deriver.getProblems()[0].message : "no problem";
}

TEST_F(SemanticCheckerTest, TypeDerivationGivesTheTypeOfItsExpression) {
  EXPECT_EQ("integer", derive("{ 5 }"));
  EXPECT_EQ("string", derive("{ \"x\" }"));
  EXPECT_EQ("boolean", derive("{ true }"));
  EXPECT_EQ("float", derive("{ -1.5 }"));
}

TEST_F(SemanticCheckerTest, TypeDerivationMembersAreFieldsOfTheRequest) {
  EXPECT_EQ("chk.Tick", derive("chk.Tick t; { t }"));
  EXPECT_EQ("sequence<integer>", derive("integer i; sequence<integer> s; { s }"));
  // The second f leaves the whole request without a type. If the first declaration still counted,
  // derive would return "integer" here.
  EXPECT_EQ("\"f\" already exists", derive("integer f; string f; { f }"));
}

TEST_F(SemanticCheckerTest, TypeDerivationNamesResolveInTheUnitsNamespaces) {
  EXPECT_EQ("\"nowhere\" does not exist", derive("{ nowhere }"));
  // Two types are called Tick, so the full name shows which was found. A using line or a package
  // line makes the bare name mean chk.Tick, and a leading dot goes past the package to the
  // top-level one.
  EXPECT_EQ("chk.Tick", derive("using chk.Tick; Tick t; { t }"));
  EXPECT_EQ("chk.Tick", derive("package chk; Tick t; { t }"));
  EXPECT_EQ("Tick", derive("package chk; .Tick t; { t }"));
}

TEST_F(SemanticCheckerTest, ATreeTheCheckerCannotMatchIsAnInternalErrorWithoutProblem) {
  // Created before the walk, because the line it looks for is logged while the expression rule
  // runs.
  testsupport::LogLineRecorder log(logging::LoggingService::ERROR);
  // Every tree the parser makes has a rule: a member declaration walked as
  // an expression stands for a malformed one.
  CheckerFrame frame("event E { integer a; }", MEMBERDECL);
  pSemanticChecker ctx = frame.ctx();
  // The global frame has to be pushed before enterUnit, the same order the diagnostics fixture
  // uses, since error reporting reads its state from that frame.
  CHECKER_PUSH(ctx, global);
  checker::enterUnit(ctx, false, nullptr, nullptr, false);
  // Calls the expression rule directly on a member declaration. The mismatch goes to the log as an
  // internal error and adds no problem to the compilation, because the program's text is not what
  // is at fault.
  ctx->expression(ctx);
  EXPECT_TRUE(frame.messages().empty());
  EXPECT_TRUE(log.has("INTERNAL COMPILER ERROR: Semantic checker was passed an invalid function by the parser. This "
                      "should not happen and certainly corresponds to a malformed ROZ input."));
}

TEST_F(SemanticCheckerTest, TypeDerivationOwnerGoesWithTheRequest) {
  { EXPECT_EQ("integer", derive("package chk; integer x; { x }")); }
  // Taken after derive has returned, when its deriver is gone. Both the named package and the root
  // are searched, so a leftover owner is found in either place.
  NameStore::Locker lock;
  EXPECT_EQ(nullptr, package_->getChild("::typederiver::"));
  EXPECT_EQ(nullptr, NameStore::root->getChild("::typederiver::"));
}

// ---------------------------------------------------------------- the frame

TEST(SemanticCheckerFrame, TheWalkerNamesItsGrammarAndSharesTheVocabulary) {
  CheckerFrame frame;
  EXPECT_STREQ("SemanticChecker.g", reinterpret_cast<const char*>(frame.ctx()->getGrammarFileName()));
  // The array is indexed by token type. Tree nodes carry the parser's numbers, so the walker has
  // to use the same numbering; checks near the start, in the middle and further on catch entries
  // that have shifted.
  pANTLR3_UINT8* names = frame.ctx()->pTreeParser->rec->state->tokenNames;
  EXPECT_STREQ("ANNOTATION", reinterpret_cast<const char*>(names[4]));
  EXPECT_STREQ("IDENTIFIER", reinterpret_cast<const char*>(names[115]));
  EXPECT_STREQ("'having'", reinterpret_cast<const char*>(names[215]));
  // Every scope starts empty.
  EXPECT_EQ(nullptr, CHECKER_TOP(frame.ctx(), global));
  EXPECT_EQ(0u, CHECKER_DEPTH(frame.ctx(), arg));
  EXPECT_EQ(nullptr, CHECKER_TOP(frame.ctx(), streamQueryItemsExpression));
}

// Each of the walker's 24 scopes: a push after a pop takes the popped frame
// again with only its release hook cleared, a deeper push a new frame that
// the scope's stack keeps; freeing the walker releases every frame through
// the scope's release routine (the sanitizer builds' leak check sees a
// frame left over).
TEST(SemanticCheckerFrame, EveryScopeReusesItsFramesAndItsStackReleasesThem) {
  CheckerFrame frame;
  pSemanticChecker ctx = frame.ctx();
  // Does nothing when called. It serves as a non-null value that the next push must clear, and the
  // cast adapts it to the hook type of the scope at hand.
  void (*const hook)(void*) = [](void*) {};
// A macro and not a function, because the scope's name is pasted into member names and every scope
// has its own frame type. Three pushes must leave two frames on the stack: the second push reuses
// the first frame, and the third, made while that one is still open, adds another. Frame 0 is the
// outermost. Pushes and pops balance, so the scope ends up empty.
#define VQ_EXPECT_FRAMES_REUSED(scope)                                                                 \
  do {                                                                                                 \
    CHECKER_PUSH(ctx, scope);                                                                          \
    auto* first = CHECKER_TOP(ctx, scope);                                                             \
    first->free = reinterpret_cast<decltype(first->free)>(hook);                                       \
    CHECKER_POP(ctx, scope);                                                                           \
    EXPECT_EQ(nullptr, CHECKER_TOP(ctx, scope)) << #scope;                                             \
    CHECKER_PUSH(ctx, scope);                                                                          \
    EXPECT_EQ(first, CHECKER_TOP(ctx, scope)) << #scope;                                               \
    EXPECT_EQ(nullptr, first->free) << #scope;                                                         \
    CHECKER_PUSH(ctx, scope);                                                                          \
    EXPECT_NE(first, CHECKER_TOP(ctx, scope)) << #scope;                                               \
    EXPECT_EQ(first, CHECKER_FRAME(ctx, scope, 0)) << #scope;                                          \
    EXPECT_EQ(2u, ctx->pSemanticChecker_##scope##Stack->size(ctx->pSemanticChecker_##scope##Stack)) \
        << #scope;                                                                                     \
    CHECKER_POP(ctx, scope);                                                                           \
    CHECKER_POP(ctx, scope);                                                                           \
  } while (false)
  VQ_EXPECT_FRAMES_REUSED(monitor);
  VQ_EXPECT_FRAMES_REUSED(eventdeclaration);
  VQ_EXPECT_FRAMES_REUSED(aggregateDeclaration);
  VQ_EXPECT_FRAMES_REUSED(memberdeclaration);
  VQ_EXPECT_FRAMES_REUSED(actionBody);
  VQ_EXPECT_FRAMES_REUSED(log);
  VQ_EXPECT_FRAMES_REUSED(assignment);
  VQ_EXPECT_FRAMES_REUSED(on);
  VQ_EXPECT_FRAMES_REUSED(anonymousEmbeddedAction);
  VQ_EXPECT_FRAMES_REUSED(expression);
  VQ_EXPECT_FRAMES_REUSED(routinecall);
  VQ_EXPECT_FRAMES_REUSED(arg);
  VQ_EXPECT_FRAMES_REUSED(eventExprToStream);
  VQ_EXPECT_FRAMES_REUSED(streamQuery);
  VQ_EXPECT_FRAMES_REUSED(streamQueryProjection);
  VQ_EXPECT_FRAMES_REUSED(streamQueryGroupBy);
  VQ_EXPECT_FRAMES_REUSED(streamQueryLotWiseExpression);
  VQ_EXPECT_FRAMES_REUSED(streamQueryPerItemExpression);
  VQ_EXPECT_FRAMES_REUSED(streamQueryItemsExpression);
  VQ_EXPECT_FRAMES_REUSED(ActionScope);
  VQ_EXPECT_FRAMES_REUSED(TopLevelScope);
  VQ_EXPECT_FRAMES_REUSED(global);
  VQ_EXPECT_FRAMES_REUSED(LocalInitialisedVars);
  VQ_EXPECT_FRAMES_REUSED(LocalScope);
#undef VQ_EXPECT_FRAMES_REUSED
}

// A checker with a unit's global frame pushed, as the entry rules leave it.
class CheckerDiagnostics : public ::testing::Test {
 protected:
  // Runs for every test, so each starts with nothing suppressed by an earlier one. The push comes
  // first because enterUnit works on the frame that is then on top.
  void SetUp() override {
    CHECKER_PUSH(ctx(), global);
    checker::enterUnit(ctx(), false, nullptr, nullptr, false);
  }

  pSemanticChecker ctx() { return frame_.ctx(); }
  void error(const char* message) { checker::error(ctx(), frame_.node(), message); }
  void pushArg() {
    CHECKER_PUSH(ctx(), arg);
    // A reused frame still holds the flag of its last use. Without this line an argument could
    // start out silenced by the error of an earlier one.
    CHECKER_TOP(ctx(), arg)->errorReported = false;
  }

  CheckerFrame frame_;
};

using Messages = std::vector<std::string>;

TEST_F(CheckerDiagnostics, OnlyTheFirstErrorOfAStatementIsRecorded) {
  error("first");
  error("second");
  // Warnings pass even after an error has silenced the statement, and they leave its state alone.
  checker::warning(ctx(), frame_.node(), "still said");
  EXPECT_EQ((Messages{"first", "warning: still said"}), frame_.messages());
  // Passing false ends the silence, which is what starting a new statement amounts to. Without it
  // the next error would be dropped like the second one.
  checker::suppressErrors(ctx(), false);
  error("next statement");
  EXPECT_EQ("next statement", frame_.messages().back());
}

TEST_F(CheckerDiagnostics, EachArgumentOfACallRecordsItsOwnError) {
  pushArg();
  error("in the first argument");
  error("again in the first");
  // Popping the frame drops the flag that silenced this argument, so the next argument can report
  // again.
  CHECKER_POP(ctx(), arg);
  pushArg();
  error("in the second argument");
  CHECKER_POP(ctx(), arg);
  // Missing from the expected list: an error inside an argument also counts as the error of the
  // surrounding statement, so nothing more is recorded once the call is left.
  error("after the call");
  EXPECT_EQ((Messages{"in the first argument", "in the second argument"}), frame_.messages());
}

TEST_F(CheckerDiagnostics, AnErrorBeforeTheCallDoesNotSilenceItsArguments) {
  // Sets the statement's flag, but inside an argument the argument's own flag decides. The
  // opposite direction differs, as the test before shows: an argument's error does silence the
  // statement.
  error("before the call");
  pushArg();
  error("in the argument");
  error("again in the argument");
  // An argument of a call inside the argument is an argument of its own.
  pushArg();
  error("in a nested argument");
  EXPECT_EQ((Messages{"before the call", "in the argument", "in a nested argument"}), frame_.messages());
}

TEST_F(CheckerDiagnostics, SuppressionReachesEveryOpenArgument) {
  pushArg();
  pushArg();
  // Both arguments and the global frame have to be marked. Marking the innermost alone would let
  // errors through again as soon as that argument was popped.
  checker::suppressErrors(ctx(), true);
  EXPECT_TRUE(CHECKER_FRAME(ctx(), arg, 0)->errorReported);
  EXPECT_TRUE(CHECKER_TOP(ctx(), arg)->errorReported);
  EXPECT_TRUE(CHECKER_TOP(ctx(), global)->errorsSuppressed);
  error("silenced");
  // Clearing has to reach the open arguments too, since the next error is raised while both are
  // still pushed.
  checker::suppressErrors(ctx(), false);
  error("heard");
  EXPECT_EQ((Messages{"heard"}), frame_.messages());
}

TEST_F(CheckerDiagnostics, ProblemsAreCheckerErrorsAtTheNode) {
  // Needs a tree with a known layout, so it makes its own frame and repeats the push and enterUnit
  // that SetUp did for the fixture's.
  CheckerFrame placed("sequence<\n    nowhere>");
  CHECKER_PUSH(placed.ctx(), global);
  checker::enterUnit(placed.ctx(), false, nullptr, nullptr, false);
  auto* root = placed.node();
  auto* inner = static_cast<ANTLR3_BASE_TREE_struct*>(root->getChild(root, 0));
  checker::error(placed.ctx(), inner, "here");
  ASSERT_EQ(1u, placed.compiler().getProblems().count());
  const Compiler::Problem& problem = placed.compiler().getProblems()[0];
  EXPECT_TRUE(problem.error);
  EXPECT_FALSE(problem.syntax);
  EXPECT_EQ(2, problem.line);
  EXPECT_EQ(4, problem.column);
}

TEST_F(CheckerDiagnostics, APushedFrameKeepsTheValuesOfItsLastUse) {
  pushArg();
  // Push clears the frame's free hook and nothing else. A rule that reads a field it did not set
  // after pushing sees the value left by an unrelated earlier use.
  CHECKER_TOP(ctx(), arg)->errorReported = true;
  CHECKER_POP(ctx(), arg);
  EXPECT_EQ(nullptr, CHECKER_TOP(ctx(), arg));
  CHECKER_PUSH(ctx(), arg);
  // The rules set on push what they read for this reason.
  EXPECT_TRUE(CHECKER_TOP(ctx(), arg)->errorReported);
}

TEST_F(CheckerDiagnostics, QueriesUserCodeIsTheEventOfThatNameInAMonitor) {
  // Declared outside the block because it is deleted at the end. The block itself lets go of the
  // name store lock before the checks start.
  FakeType* userCode = nullptr;
  {
    NameStore::Locker lock;
    userCode = new FakeType("__ElasticQueryUserCode", NameStore::root);
  }
  CHECKER_PUSH(ctx(), TopLevelScope);
  CHECKER_TOP(ctx(), TopLevelScope)->owner = userCode;
  // Three things have to hold together: the top-level owner has the expected name, an event is
  // being declared, and a monitor is open. The steps add the last two in turn and then take the
  // event away again, so each one is seen to matter.
  EXPECT_FALSE(checker::inQueriesUserCode(ctx()));
  CHECKER_PUSH(ctx(), eventdeclaration);
  EXPECT_FALSE(checker::inQueriesUserCode(ctx())) << "an event outside any monitor";
  CHECKER_PUSH(ctx(), monitor);
  EXPECT_TRUE(checker::inQueriesUserCode(ctx()));
  CHECKER_POP(ctx(), eventdeclaration);
  EXPECT_FALSE(checker::inQueriesUserCode(ctx())) << "a monitor without an event being declared";
  // Removing the type changes the name store, so the lock is taken again for the delete.
  NameStore::Locker lock;
  delete userCode;
}

// ---------------------------------------------------------------- concurrency

// Type names resolved for plug-ins walk on their callers' threads (several
// at once under the name store's read side), type derivations on the
// compiler pool: the walks share the compiler's placeholders, so they take
// turns.
TEST_F(SemanticCheckerTest, WalksOnSeveralThreadsTakeTurns) {
  constexpr int kRounds = 40;
  // Counted by three threads at once, hence atomic. Failures are added up and asserted once at the
  // end, after the threads have been joined.
  std::atomic<int> wrong{0};
  auto resolveMany = [&] {
    for (int i = 0; i < kRounds; ++i) {
      // As a plug-in's signatures are read: under the name store's read
      // side, which other readers share.
      NameStoreReadLock reading(false);
      TypeGetter getter("dictionary<string, sequence<chk.Tick>>", owner_);
      if (getter.get() == nullptr) ++wrong;
      TypeGetter refused("chk.Nowhere", owner_);
      // The exact text matters: if two walks mixed their shared placeholders, a lookup could fail
      // with the message of another one and still throw.
      if (thrownBy([&] { refused.get(); }).message != "Nowhere not found within namespace chk") ++wrong;
    }
  };
  std::thread first(resolveMany);
  std::thread second(resolveMany);
  // The main thread derives types while the other two resolve names, 40 rounds each, with one
  // request that succeeds and one that fails per round. Both kinds of walk and both outcomes can
  // therefore overlap.
  for (int i = 0; i < kRounds; ++i) {
    if (derive("chk.Tick t; sequence<chk.Tick> s; { s }") != "sequence<chk.Tick>") ++wrong;
    if (derive("{ nowhere }") != "\"nowhere\" does not exist") ++wrong;
  }
  // Both threads use the counter and the lambda by reference, so they have to end before the total
  // is read and before these locals go out of scope.
  first.join();
  second.join();
  EXPECT_EQ(0, wrong.load());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
