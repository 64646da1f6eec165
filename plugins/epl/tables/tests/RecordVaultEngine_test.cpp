// The table plug-in imported by monitors in a started engine: each method
// family as ROZ sees it (stores, tables, rows, iterators, scenario
// snapshots, the job queue), completion events arriving on the calling
// context, and failures as the calling monitor's exceptions. The library
// is opened by path first, so that the engine's load by name finds it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "connectivity/map_t.h"
#include "core/ZavuvivivuImplementation.h"
#include "plugins/ZavuvivivuPluginType.h"
#include "testsupport/FunctionExecutor.h"
#include "testsupport/InjectionFixture.h"

namespace com::veloq::zavuvivivu {
namespace {

// Runs small monitors in a real engine and compares the lines they print, so each test covers the
// method signatures and argument conversion as well as the plug-in's behaviour.
class RecordVaultEngineTest : public testsupport::InjectionFixture {
 protected:
  // Runs once for the suite. The event definitions have to be injected before the test monitors,
  // because a listener on an event type the engine does not know would stop its monitor from
  // compiling.
  static void SetUpTestSuite() {
    InjectionFixture::SetUpTestSuite();
    preloadLibrary(VQ_PLUGIN_DIRECTORY "/libRecordVaultPlugin.so");
    std::ifstream in(VQ_SOURCE_DIR "/samples/tables/Finished.mon");
    std::stringstream text;
    text << in.rdbuf();
    Lines warnings, errors;
    engine().injectMonitor(text.str().c_str(), warnings, errors, "Finished.mon");
    engine().injectMonitor("package vaulttest;\nevent Note { integer n; }\n", warnings, errors, "Note.mon");
  }

  // What a monitor importing the plug-in as v prints when its onload runs
  // body, after the plug-in's queues and the main context have drained
  // rounds times (each round lets one more completion event be handled).
  Lines run(const std::string& body, const std::string& actions = "", int rounds = 3) {
    Lines warnings, errors;
    const std::string unit = package();
    // The capture spans the rounds as well as the injection, since listeners print only when their
    // completion events arrive, after onload has returned.
    Lines out = printedBy([&] {
      engine().injectMonitor(("package " + unit + ";\nmonitor Uses {\n  import \"RecordVaultPlugin\" as v;\n" + actions +
                              "\n  action onload() {\n" + body + "\n  }\n}\n")
                                 .c_str(),
                             warnings, errors, "uses.mon");
      for (int i = 0; i < rounds; ++i) {
        // The plug-in's queues are drained first, as their jobs send the events that the main
        // context then handles. In the opposite order, a round could end with an event still
        // waiting.
        ZavuvivivuPluginType::flushCallbacks(com::tarnwell::connectivity10_11_1::map_t());
        testsupport::waitUntilIdle(mainContext());
      }
    });
    // A monitor that does not compile is reported here with its first error, rather than as
    // puzzling missing output. The message is evaluated only on failure, when the list has a first
    // element.
    EXPECT_TRUE(errors.empty()) << errors.front();
    return out;
  }
};

// The in-memory store can be opened right after prepareInMemory, without waiting for its event.
// The table is prepared through a job, so the rest of the work sits in an action started by the
// Finished listener.
TEST_F(RecordVaultEngineTest, StoresTablesRowsAndIteratorsWorkFromROZ) {
  // "pear" is committed before "apple", yet the keys come back sorted. Asking for 5 keys yields
  // the 2 there are and leaves the iterator done. The row lists its columns in the order they were
  // declared, while validateSchema accepts them in another order and prints nothing. The copied
  // row gives 1.5 under its new key. The one scenario decodes to its store and table, and its name
  // is the title given to StoreChunk_prepare2.
  EXPECT_EQ(run("    integer s := v.prepareInMemory(\"shop\");\n"
                "    print v.hasStore(\"SHOP\").toString();\n"
                "    chunk store := v.open(\"shop\");\n"
                "    print v.StoreChunk_getStoreName(store);\n"
                "    integer job := v.StoreChunk_prepare2(store, \"items\", [\"price\", \"name\"], [\"float\", \"string\"],\n"
                "                                         true, false, \"Items\", \"What we sell\", \"\", \"\", 0.0);\n"
                "    on com.veloq.zizuzurizir.Finished(id=job) as done { use(store); }",
                "  action use(chunk store) {\n"
                "    chunk items := v.StoreChunk_open(store, \"items\");\n"
                "    chunk row := v.TableChunk_add(items, \"pear\");\n"
                "    v.RowChunk_setFloat(row, \"price\", 1.5);\n"
                "    v.RowChunk_setString(row, \"name\", \"Pear\");\n"
                "    print v.RowChunk_tryCommit(row, 0.0).toString();\n"
                "    chunk other := v.TableChunk_get(items, \"apple\");\n"
                "    v.RowChunk_copy(other, row);\n"
                "    v.RowChunk_commit(other, 0.0);\n"
                "    print v.TableChunk_size(items).toString();\n"
                "    chunk walk := v.TableChunk_begin(items);\n"
                "    print v.IteratorChunk_getKeys(walk, 5).toString();\n"
                "    print v.IteratorChunk_done(walk).toString();\n"
                "    print v.RowChunk_getKeys(row).toString();\n"
                "    v.RowChunk_validateSchema(row, [\"name\", \"price\"], [\"string\", \"float\"]);\n"
                "    print v.RowChunk_getFloat(v.TableChunk_get(items, \"apple\"), \"price\").toString();\n"
                "    chunk snapshot := v.prepareScenariosSnapshot2();\n"
                "    print v.ScenarioChunk_count(snapshot).toString();\n"
                "    print v.decodeScenarioName(v.ScenarioChunk_getId(snapshot, 0)).toString();\n"
                "    print v.ScenarioChunk_getName(snapshot, 0);\n"
                "  }"),
            (Lines{"true", "shop", "true", "2", "[\"apple\",\"pear\"]", "true", "[\"price\",\"name\"]", "1.5", "1",
                   "[\"shop\",\"items\"]", "Items"}));
}

TEST_F(RecordVaultEngineTest, QueuedRequestsAnswerTheirIdsAndCompleteOnTheCallingContext) {
  // Each listener is set up after its request was made. That works because the events go to the
  // context running onload, which cannot handle them before onload returns. The prepare fails
  // because the file does not exist and plain prepare does not create one. Both notes are sent to
  // the monitor's own context and arrive in the order they were enqueued.
  EXPECT_EQ(run("    integer sleep := v.debugSleep(0);\n"
                "    on com.veloq.zizuzurizir.Finished(id=sleep) as done { print done.success.toString(); }\n"
                "    integer bad := v.prepare(\"nofile\", \"missing.db\");\n"
                "    on com.veloq.zizuzurizir.Finished(id=bad) as failed { print failed.success.toString(); }\n"
                "    on all vaulttest.Note() as note { print \"note \" + note.n.toString(); }\n"
                "    integer first := v.asyncEnqueueTo(\"vaulttest.Note(1)\", context.current().getId());\n"
                "    integer second := v.asyncEnqueueTo(\"vaulttest.Note(2)\", context.current().getId());"),
            (Lines{"true", "false", "note 1", "note 2"}));
}

TEST_F(RecordVaultEngineTest, AFailedMethodIsThePluginExceptionOfTheCallingMonitor) {
  // Two prints give three lines: the chunk mismatch message ends in a newline, so the method name
  // that the engine appends falls on a line of its own. The message for the absent store has no
  // newline and stays whole. Each failure is caught inside the monitor, which therefore goes on to
  // the second attempt.
  EXPECT_EQ(run("    integer s := v.prepareInMemory(\"kinds\");\n"
                "    chunk store := v.open(\"kinds\");\n"
                "    try {\n"
                "      print v.TableChunk_size(store).toString();\n"
                "    } catch (com.veloq.exceptions.Exception e) {\n"
                "      print e.getType() + \": \" + e.getMessage();\n"
                "    }\n"
                "    try {\n"
                "      chunk none := v.open(\"absent\");\n"
                "    } catch (com.veloq.exceptions.Exception e) {\n"
                "      print e.getMessage();\n"
                "    }"),
            (Lines{"PluginException: Wrong type of chunk provided to ZizuzuRizir plugin. Expected Mask: (Base | "
                   "BaseTable) but got: (Base | Store)",
                   " (in plugin method TableChunk_size)",
                   "Entry 'absent' not found (in plugin method open)"}));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
