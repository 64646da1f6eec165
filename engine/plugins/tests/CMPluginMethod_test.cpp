// Methods of a plug-in of the older C++ interface called from ROZ: the
// values of a call (scalars, sequences of every kind through their arrays
// and views, chunks), results left unset, a call of 17 arguments, the
// exceptions a plug-in lets out, and a sequence resized through one value
// while another holds its array and a view. The library
// (deprecatedplugin/, a copy of its own) is opened by path first so that the engine's load by
// name finds it.
#include "plugins/CMPluginMethod.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deprecatedplugin/TestDeprecatedPluginControl.h"
#include "testsupport/BuiltinTypes.h"
#include "testsupport/RozRunner.h"
#include "types/NameStore.h"
#include "vqcommon/vq_library.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu {
namespace {

TestDeprecatedPluginControl& control() {
  static TestDeprecatedPluginControl* opened = [] {
    void* handle = nullptr;  // kept for the program
    const std::string path = std::string(VQ_TEST_NATIVE_PLUGIN_DIR) + "/libvqtestold_calls.so";
    if (char* error = vq_loadLibraryUTF8(&handle, path.c_str())) {
      ADD_FAILURE() << error;
      vq_free(error);
      return static_cast<TestDeprecatedPluginControl*>(nullptr);
    }
    void* address = nullptr;
    vq_free(vq_findLibrarySymbol(&address, handle, "testdeprecated_control"));
    return static_cast<TestDeprecatedPluginControl*>(reinterpret_cast<void* (*)()>(address)());
  }();
  return *opened;
}

class CMPluginMethodTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NameStore::makingBuiltins = false;
    testsupport::initialiseTypesOnce();
    control();
  }

  // What a monitor importing the plug-in as p prints for each statement
  // of body, a failure printed as "<type>: <message>".
  static std::vector<std::string> printed(const std::vector<std::string>& statements) {
    std::string body;
    for (const std::string& statement : statements)
      body += "    try { " + statement +
              " } catch (com.veloq.exceptions.Exception e) { print e.getType() + \": \" + e.getMessage(); }\n";
    testsupport::RozRunner roz;
    const auto out = roz.run(("monitor UsesOld {\n  import \"vqtestold_calls\" as p;\n  action onload() {\n" + body +
                              "  }\n}\n")
                                 .c_str());
    EXPECT_TRUE(out.errors.empty()) << out.errors[0];
    return out.printed;
  }
};

struct CallCase {
  const char* statement;
  const char* printed;
};

TEST_F(CMPluginMethodTest, CallsConvertTheirValuesAndMapWhatThePluginThrows) {
  const CallCase cases[] = {
      {"print p.add(40, 2).toString();", "42"},
      // Heap-held wrappers beyond the frame's 16: every argument in place.
      {"print p.weighted(1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,2).toString();", "170"},
      {"print p.throwInt().toString();", "PluginException: Caught exception while executing plugin method throwInt"},
      {"p.throwTyped(\"too slow\");", "PluginException:Timeout: too slow"},
      {"p.throwJava(\"java.lang.IllegalStateException\", \"not now\");",
       "PluginException:java.lang.IllegalStateException: not now"},
      {"print p.leaveUnset();",
       "PluginException: No value set for string return from plug-in call (in plugin method leaveUnset)"},
      {"print p.leaveUnsetSequence().toString();",
       "PluginException: No value set for sequence return from plug-in call (in plugin method leaveUnsetSequence)"},
      {"print p.wrongKind(1.5).toString();",
       "PluginException: Attempt to read integer value from non-integer (in plugin method wrongKind)"},
      {"sequence<integer> s := [1, 2, 3, 4, 5]; p.doubleFrom(s, 2); print s.toString();", "[1,2,6,8,10]"},
      {"print p.sliceAt([1, 2, 3, 4, 5], 2, -1).toString();", "3"},
      {"print p.sliceAt([1, 2, 3, 4, 5], 4, 2).toString();",
       "PluginException: Sequence slice extends beyond end of sequence (in plugin method sliceAt)"},
      {"print p.sliceAt([1, 2, 3, 4, 5], 6, -1).toString();",
       "PluginException: Sequence slice extends beyond end of sequence (in plugin method sliceAt)"},
      {"print p.sliceAt([1, 2, 3], 1, -2).toString();",
       "PluginException: Sequence slice extends beyond end of sequence (in plugin method sliceAt)"},
      {"print p.elementAt([1, 2, 3], 3).toString();",
       "PluginException: Sequence index must be < sequence length (in plugin method elementAt)"},
      {"print p.lengthBeforeCreate().toString();",
       "PluginException: Sequence not yet created (in plugin method lengthBeforeCreate)"},
      {"p.resizeInteger(3);", "PluginException: Attempt to set length of non-sequence (in plugin method resizeInteger)"},
      {"p.copyAcrossKinds(1, \"x\");",
       "PluginException: Attempt to copy a value of another kind (in plugin method copyAcrossKinds)"},
      {"print p.halves([1.0, 3.0]).toString();", "[.5,1.5,NaN]"},
      {"sequence<decimal> d := [1.5d, 2.5d, 3.5d]; p.shiftDecimals(d); print d.toString();", "[2.5,3.5,3.5]"},
      {"sequence<boolean> b := [true, false]; p.negate(b); print b.toString();", "[false,true]"},
      {"sequence<string> t := [\"a\", \"b\", \"c\"]; p.upperA(t); print t.toString();", "[\"A\",\"b\",\"c\"]"},
      {"print p.chunkValue(p.makeChunk(7)).toString();", "7"},
      {"print p.chunkSum([p.makeChunk(2), p.makeChunk(3), new chunk]).toString();", "5"},
      {"chunk c := p.makeChunk(4); print p.chunkValue(c.clone()).toString() + \" \" + c.getOwner();", "4 vqtestold_calls"},
      {"chunk c := new chunk; print c.empty().toString() + \" [\" + c.getOwner() + \"] \" + "
       "p.chunkValue(c).toString();",
       "true [] -1"},
  };
  std::vector<std::string> statements, expected;
  for (const CallCase& c : cases) {
    statements.emplace_back(c.statement);
    expected.emplace_back(c.printed);
  }
  EXPECT_EQ(printed(statements), expected);
}

TEST_F(CMPluginMethodTest, ChunksAreCopiedAndDeletedThroughThePlugin) {
  const int copies = control().chunkCopies;
  const int deletes = control().chunkDeletes;
  EXPECT_EQ(printed({"chunk c := p.makeChunk(1); chunk d := c.clone(); print p.chunkValue(d).toString();"}),
            std::vector<std::string>{"1"});
  EXPECT_EQ(control().chunkCopies, copies + 1);
  // Both chunks went with the monitor.
  EXPECT_EQ(control().chunkDeletes, deletes + 2);
}

TEST_F(CMPluginMethodTest, ASequenceShrunkThroughOneValueIsNotReachedPastItsEndThroughTheOther) {
  // Under the address sanitizer a write through the array or the view past
  // the shrunk sequence would be reported.
  EXPECT_EQ(printed({"sequence<integer> s := [1, 2, 3, 4, 5]; print p.shrinkWhileHeld(s, s); print s.toString();"}),
            (std::vector<std::string>{"1 Sequence index must be < sequence length", "[100]"}));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
