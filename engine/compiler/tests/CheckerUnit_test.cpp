// The namespaces of a compilation unit as the checker's entry rules see
// them: the package a unit enters (and makes) and the names its using
// declarations make visible, through whole-source compilations and
// type-derivation requests over types of the name store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "types/CodeSource.h"
#include "compiler/MonCompiler.h"
#include "compiler/TypeDeriver.h"
#include "testsupport/FakeNamedObjects.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FakeType;
using Messages = std::vector<std::string>;

// Packages "ua" and "ub" each with a type X, "ua" also with the type E
// and "ua.inner" with Deep.
class CheckerUnitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NameStore::makingBuiltins = false;
    NameStore::Locker lock;
    a_ = new NameSpace("ua", NameStore::root);
    b_ = new NameSpace("ub", NameStore::root);
    ax_ = new FakeType("X", a_);
    new FakeType("X", b_);
    new FakeType("E", a_);
    new FakeType("Deep", new NameSpace("inner", a_));
  }

  void TearDown() override {
    NameStore::Locker lock;
    delete a_;
    delete b_;
    delete NameStore::root->getChild("uc");
  }

  // The printed errors of compiling text as a whole source; restricted: as
  // rebuilt from the store at recovery.
  Messages compile(const std::string& text, bool restricted = false) {
    CodeSource::Ref source(restricted ? new CodeSource(CodeSource::VUZEZEZOVUVER, "unit.mon", text,
                                                       CodeSource::Manifest())
                                      : new CodeSource(CodeSource::VUZEZEZOVUVER, "unit.mon", text),
                           "test");
    MonCompiler compiler(source);
    compiler.begin();
    compiler.conclude();
    vqtl::Vector<std::string> warnings;
    vqtl::Vector<std::string> errors;
    compiler.reportProblems(warnings, errors);
    Messages out;
    for (unsigned long i = 0; i < errors.count(); ++i) out.push_back(errors[i]);
    return out;
  }

  // The derived type's name, or every problem's message.
  static std::string derive(const char* text) {
    TypeDeriver deriver(text);
    if (deriver.getType() != nullptr) return deriver.getType()->getFullName();
    std::string out;
    for (unsigned long i = 0; i < deriver.getProblems().count(); ++i) {
      out += (i == 0 ? "" : " | ") + deriver.getProblems()[i].message;
    }
    return out;
  }

  NameSpace* a_ = nullptr;
  NameSpace* b_ = nullptr;
  FakeType* ax_ = nullptr;
};

TEST_F(CheckerUnitTest, UsingMakesATypeVisibleByItsShortName) {
  EXPECT_EQ("ua.X", derive("using ua.X; X x; { x }"));
  EXPECT_EQ("ua.inner.Deep", derive("using ua.inner.Deep; Deep d; { d }"));
  EXPECT_EQ("\"Deep\" does not exist | expression has no type", derive("Deep d; { d }"));
}

// Refused using declarations of a whole source, each reported once at
// its place.
struct RefusedUsing {
  const char* text;
  const char* error;
};

class RefusedUsingTest : public CheckerUnitTest, public ::testing::WithParamInterface<RefusedUsing> {};

TEST_P(RefusedUsingTest, ReportsOneError) { EXPECT_EQ((Messages{GetParam().error}), compile(GetParam().text)); }

INSTANTIATE_TEST_SUITE_P(
    Texts, RefusedUsingTest,
    ::testing::Values(
        RefusedUsing{"using ua.X;\nusing ub.X;", "Error on line 2: X has already been defined by a \"using\" statement"},
        RefusedUsing{"using ua.inner;", "Error on line 1: ua.inner is of the wrong type (cannot use \"using\" on monitors, "
                                        "namespaces, etc...)"},
        RefusedUsing{"using ua.E.F;", "Error on line 1: ua.E is not a namespace"},
        RefusedUsing{"using nowhere.Y;", "Error on line 1: the name nowhere in the root namespace does not exist"},
        RefusedUsing{"using ua.nowhere;", "Error on line 1: the name nowhere in the ua namespace does not exist"}));

TEST_F(CheckerUnitTest, TheErrorIsAtTheNameItConcerns) {
  CodeSource::Ref source(new CodeSource(CodeSource::VUZEZEZOVUVER, "unit.mon", "using ua.X;\nusing\n  ub.X;"), "test");
  MonCompiler compiler(source);
  compiler.begin();
  compiler.conclude();
  ASSERT_EQ(1u, compiler.getProblems().count());
  EXPECT_EQ(3, compiler.getProblems()[0].line);
  EXPECT_EQ(5, compiler.getProblems()[0].column) << "at the last component";
}

TEST_F(CheckerUnitTest, TheFirstUsingOfAShortNameIsKept) {
  EXPECT_EQ("X has already been defined by a \"using\" statement", derive("using ua.X; using ub.X; X x; { x }"));
  EXPECT_EQ("ua.X", derive("using ua.X; X x; { x }"));
}

TEST_F(CheckerUnitTest, ASourceRebuiltFromTheStoreIgnoresMissingNames) {
  EXPECT_TRUE(compile("using nowhere.Y;\nusing ua.gone;", true).empty());
  EXPECT_TRUE(compile("using ua.gone;\nusing ua.X;").size() == 1);
}

TEST_F(CheckerUnitTest, AfterAMissingNameTheDeclarationGoesOnWhereItWas) {
  // "nowhere" is missing from the root: "ua" and "X" are still looked up
  // there, and X becomes visible (only the first error is reported).
  EXPECT_EQ((Messages{"Error on line 1: the name nowhere in the root namespace does not exist"}),
            compile("using nowhere.ua.X;"));
}

TEST_F(CheckerUnitTest, APackageIsEnteredAndMadePartByPart) {
  EXPECT_TRUE(compile("package uc.d;").empty());
  EXPECT_EQ("ua.X", derive("package ua; X x; { x }"));
  EXPECT_EQ("ua.inner.Deep", derive("package ua.inner; Deep d; { d }"));
}

TEST_F(CheckerUnitTest, APackagePartThatNamesAnotherObjectClashes) {
  EXPECT_EQ((Messages{"Error on line 1: An object called \"X\" already exists in namespace \"ua\""}),
            compile("package ua.X;"));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
