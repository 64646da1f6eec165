// The code generator's places: locals, monitor variables, fields (named
// through a value or, in an event's action, alone), sequence elements and
// dictionary entries, read and assigned, and actions of values bound into
// closures; laid out as byte code by both builds and run on the
// interpreter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "native/LLVMSplit.h"
#include "testsupport/CodeListing.h"
#include "testsupport/CompiledRuntime.h"
#include "testsupport/NativeBuilderSetup.h"
#include "testsupport/RozRunner.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::RozRunner;
using Lines = std::vector<std::string>;

// Listed after the macro merging pass: LLOAD pairs become L2LOAD, LLOAD
// then OLOAD LOLOAD, L2LOAD then SLOAD L2SLOAD.
const char* const kPlaces =
    "event E { integer x; action get() returns integer { return x; } action set(integer v) { x := v; } }\n"
    "monitor M { integer g;\n"
    " action element(sequence<integer> s, integer i) returns integer { return s[i]; }\n"
    " action setElement(sequence<integer> s) { s[0] := 2; }\n"
    " action entry(dictionary<string, integer> d) returns integer { return d[\"k\"]; }\n"
    " action setEntry(dictionary<string, integer> d) { d[\"k\"] := 1; }\n"
    " action field(E e) returns integer { return e.x; }\n"
    " action setField(E e) { e.x := 4; }\n"
    " action variable() returns integer { return g; }\n"
    " action closure(E e) returns action<> returns integer { return e.get; }\n"
    " action onload() {\n"
    "   sequence<integer> s := new sequence<integer>; s.append(1); s[0] := 5; print s[0].toString();\n"
    "   dictionary<string, integer> d := new dictionary<string, integer>; d[\"a\"] := 3; print d[\"a\"].toString();\n"
    "   E e := new E; e.set(9); print e.x.toString(); e.x := 8; print e.get().toString();\n"
    "   action<> returns integer a := closure(e); print a().toString();\n"
    "   g := 7; print variable().toString(); } }";

struct PlaceCase {
  const char* type;
  const char* action;
  Lines code;
};

class CodegenPlacesTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(CodegenPlacesTest, CompilesTheSameCodeInBothBuilds) {
  const PlaceCase& c = GetParam();
  EXPECT_EQ(c.code, testsupport::listingOfBothBuilds(kPlaces, c.type, c.action)) << c.action;
}

INSTANTIATE_TEST_SUITE_P(
    Places, CodegenPlacesTest,
    ::testing::Values(
        PlaceCase{"M", "element", {"L2SLOAD 00 00 00 01", "RETURN"}},
        PlaceCase{"M", "setElement", {"LLOAD 00 00", "ICONST0", "CLOAD 00 0D", "SSTORE", "RETURNVOID"}},
        PlaceCase{"M", "entry", {"LLOAD 00 00", "CLOAD 00 0F", "DLOAD", "RETURN"}},
        PlaceCase{"M", "setEntry", {"LLOAD 00 00", "CLOAD 00 0F", "ICONST1", "DSTORE", "RETURNVOID"}},
        PlaceCase{"M", "field", {"LOLOAD 00 00 00 00", "RETURN"}},
        PlaceCase{"M", "variable", {"GLOAD 00 00", "RETURN"}},
        PlaceCase{"M", "closure", {"LLOAD 00 00", "CREATECLOSURE 00 04 00 00", "RETURN"}},
        // In an event's action a field named alone is self's: LLOAD 0 first.
        PlaceCase{"E", "get", {"LOLOAD 00 00 00 00", "RETURN"}},
        PlaceCase{"E", "set", {"L2LOAD 00 00 00 01", "OSTORE 00 00", "RETURNVOID"}}));

TEST(CodegenPlacesRunTest, ElementsEntriesFieldsVariablesAndClosuresHoldWhatWasStored) {
  RozRunner roz;
  RozRunner::Outcome out = roz.run(kPlaces);
  EXPECT_EQ(Lines{}, out.errors);
  EXPECT_EQ((Lines{"5", "3", "9", "8", "8", "7"}), out.printed);
}

TEST(CodegenPlacesNativeTest, ElementStoresAreCheckedThroughTheExceptionEdge) {
  testsupport::CompiledRuntime compiled;
  RozRunner roz;
  ASSERT_EQ(Lines{}, roz.run(kPlaces).errors);
  struct Place {
    const char* action;
    const char* helper;
  };
  // A failing load or store raises a ROZ exception: each dictionary helper
  // is invoked, in both streams, with an edge to a landing pad.
  for (const Place& place : {Place{"setEntry", "dictionaryStoreImpl"}, Place{"entry", "dictionaryLoadImpl"}}) {
    for (unsigned stream : {kNormalStream, kProfilingStream}) {
      SCOPED_TRACE(std::string(place.action) + " stream " + std::to_string(stream));
      const llvm::Function* f = testsupport::CompiledRuntime::builtFunction(roz.action("M", place.action), stream);
      ASSERT_NE(nullptr, f);
      EXPECT_EQ(1, testsupport::invokesOf(*f, place.helper)) << testsupport::irText(*f);
      EXPECT_NE("", testsupport::unwindBlockOf(*f, place.helper));
    }
  }
  // A sequence store is checked inline: out of bounds, the run-time error
  // is invoked through the exception edge (beside the stack check's).
  for (unsigned stream : {kNormalStream, kProfilingStream}) {
    SCOPED_TRACE("setElement stream " + std::to_string(stream));
    const llvm::Function* f = testsupport::CompiledRuntime::builtFunction(roz.action("M", "setElement"), stream);
    ASSERT_NE(nullptr, f);
    const Lines wanted = {"label %inbounds, label %outofbounds", "outofbounds:", "@.outOfBoundsSeq",
                          "invoke void @throwRuntimeErrorImpl(", "unwind label %exceptionhandle", "inbounds:"};
    EXPECT_EQ(wanted.size(), testsupport::foundInOrder(testsupport::irLines(*f), wanted)) << testsupport::irText(*f);
    EXPECT_EQ(2, testsupport::invokesOf(*f, "throwRuntimeErrorImpl"));
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
