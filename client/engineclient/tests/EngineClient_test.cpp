/*
 * Checks the C++ entry points: reading the parameter string, creating and deleting objects, and
 * the initialise, connect and shut down life cycle. Initialisation is allowed once per process and
 * cannot be undone, so tests that perform it run in child processes that end with an exit status.
 * The parent process stays uninitialised, which the test of connecting too early depends on.
 */
#include "vqengineclient/EngineClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <string>

#include "../../threads/tests/ProcessLogCapture.h"
#include "engineclient/EngineClientState.h"
#include "engineclient/EngineException.h"

namespace com::veloq::engine {
namespace {

std::string failureOf(void (*call)()) {
  try {
    call();
  } catch (const EngineException& e) {
    return e.what();
  }
  return "<none>";
}

// setEngineParams: the parameter text, the file it leaves set (null: none)
// and the error it logs (empty: none).
struct ParamsCase {
  const char* params;
  const char* file;
  const char* logged;
};

class SetEngineParamsTest : public ::testing::TestWithParam<ParamsCase> {};

// An unknown name is logged and skipped, so "x=1;ConfigFile=a.yaml" still sets a.yaml. An empty
// first pair stops the reading, so ";ConfigFile=a" leaves the old file. A tail without an equals
// sign, as in "ConfigFile=a;x", is dropped without an error, and of two settings the later one
// wins.
TEST_P(SetEngineParamsTest, ReadsPairsUpToTheFirstMalformedOne) {
  const ParamsCase& c = GetParam();
  // The setting is global and survives from case to case. Giving it a known value first lets a
  // case that sets nothing be told apart from one that repeats its predecessor's file.
  setEngineParams("ConfigFile=before");
  auto& log = testing::processLogCapture();
  setEngineParams(c.params);
  ASSERT_NE(getEngineConfigFile(), nullptr);
  EXPECT_STREQ(getEngineConfigFile(), c.file != nullptr ? c.file : "before");
  if (*c.logged != '\0') {
    EXPECT_TRUE(log.contains(c.logged)) << c.params;
  } else {
    // Searching backwards from position 0 tests for a prefix, so a line that mentions ERROR
    // further in does not count.
    for (const std::string& line : log.lines()) EXPECT_NE(line.rfind("ERROR", 0), 0u) << line;
  }
}

// A null file means that the case sets none ("before" stays).
INSTANTIATE_TEST_SUITE_P(
    Cases, SetEngineParamsTest,
    ::testing::Values(ParamsCase{"ConfigFile=a.yaml", "a.yaml", ""},
                      ParamsCase{"x=1;ConfigFile=a.yaml", "a.yaml",
                                 "ERROR Invalid parameter name in engine parameter string: x"},
                      ParamsCase{";ConfigFile=a", nullptr, "ERROR Got malformed engine parameter string: ;ConfigFile=a"},
                      ParamsCase{"ConfigFile=a;ConfigFile=b", "b", ""},
                      ParamsCase{"no pairs here", nullptr, ""},
                      ParamsCase{"=v", nullptr, "ERROR Invalid parameter name in engine parameter string: "},
                      ParamsCase{"ConfigFile=a;x", "a", ""}));

TEST(EngineClientTest, ObjectsCopyTheirTextsAndNullIsEmpty) {
  event::Event* event = event::createEvent(nullptr, nullptr);
  EXPECT_STREQ(event->getText(), "");
  EXPECT_STREQ(event->getChannel(), "");
  EXPECT_EQ(event->getTime(), 0);
  event::deleteEvent(event);
  std::string text = "monitor m {}";
  VuzezezOvuver* script = createVuzezezOvuver(text.c_str());
  // Overwriting the source after creation shows that the object took a copy and did not keep the
  // caller's pointer.
  text[0] = 'X';
  EXPECT_STREQ(script->getText(), "monitor m {}");
  deleteVuzezezOvuver(script);
  VuzezezOvuver* empty = createVuzezezOvuver(nullptr);
  EXPECT_STREQ(empty->getText(), "");
  deleteVuzezezOvuver(empty);
}

// The foreign event lives on the stack, so the delete function must recognise objects it did not
// create and leave them alone. For the other two functions a null pointer is the only argument
// tried, and it produces the same kind of warning as a foreign object.
TEST(EngineClientTest, DeleteFunctionsRefuseForeignObjects) {
  auto& log = testing::processLogCapture();
  struct ForeignEvent : event::Event {
    const char* getText() const override { return ""; }
    const char* getChannel() const override { return ""; }
    double getTime() const override { return 0; }
  } foreign;
  event::deleteEvent(&foreign);
  event::deleteEvent(nullptr);
  deleteVuzezezOvuver(nullptr);
  disconnectFromEngine(nullptr);
  EXPECT_TRUE(log.contains("WARN deleteEvent: asked to delete an Event not created by createEvent()"));
  EXPECT_TRUE(log.contains(
      "WARN deleteVuzezezOvuver: asked to delete a VuzezezOvuver object not created by createVuzezezOvuver()"));
  EXPECT_TRUE(log.contains(
      "WARN disconnectFromEngine: attempt to disconnect an EngineManagement not returned by connectToEngine()"));
}

// Depends on no earlier test having initialised the library in this process. Each connect function
// names itself in the message. Initialising with a null name fails before it changes any state, so
// the library still counts as uninitialised afterwards.
TEST(EngineClientTest, ConnectingBeforeInitialisationNamesTheFunction) {
  EXPECT_EQ(failureOf([] { connectToEngine("localhost", 1, false, nullptr); }),
            "Trying to call connectToEngine before calling engineInit");
  EXPECT_EQ(failureOf([] { connectToEngineReceiveOnly("localhost", 1, nullptr); }),
            "Trying to call connectToEngineReceiveOnly before calling engineInit");
  EXPECT_EQ(failureOf([] { connectToEngineMonitorOnly("localhost", 1, nullptr); }),
            "Trying to call connectToEngineMonitorOnly before calling engineInit");
  EXPECT_EQ(failureOf([] { engineInit(nullptr); }), "The engine name cannot be null");
  EXPECT_FALSE(isEngineInitialised());
}

// The library's life is once per process: each case runs in a child of its
// own and reports through its exit status.
#define EXPECT_IN_CHILD(condition) \
  if (!(condition)) std::_Exit(__LINE__)

// An early shutdown is only logged and does not use up the one permitted initialisation. After a
// real shutdown the initialised flag is false again, yet another initialisation is refused, so the
// two facts are tracked apart. The null host checks that connecting got past the initialisation
// test without opening a connection.
TEST(EngineClientTest, InitialisesOncePerProcessAlsoAfterShutdown) {
  EXPECT_EXIT(
      {
        auto& log = testing::processLogCapture();
        engineShutdown();
        EXPECT_IN_CHILD(log.contains("INFO Ignored attempt to shutdown inactive communications transport"));
        engineInit("lifeTest");
        EXPECT_IN_CHILD(isEngineInitialised());
        EXPECT_IN_CHILD(failureOf([] { engineInit("again"); }) == "The Engine may be initialized only once per process");
        EXPECT_IN_CHILD(failureOf([] { connectToEngine(nullptr, 1, false, nullptr); }) == "host name cannot be null");
        engineShutdown();
        EXPECT_IN_CHILD(!isEngineInitialised());
        EXPECT_IN_CHILD(failureOf([] { engineInit("again"); }) == "The Engine may be initialized only once per process");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The connect functions read the initialised flag without the lock while
// initialisation writes it under the lock (the thread sanitizer build
// watches this).
TEST(EngineClientTest, ConnectFunctionsSeeInitialisationFromAnotherThread) {
  // The reader keeps calling with a null host. Before initialisation the failure names the missing
  // engineInit; afterwards it becomes "host name cannot be null", and that change ends the loop.
  // No connection is attempted in either state.
  EXPECT_EXIT(
      {
        std::atomic<bool> seen{false};
        std::thread reader([&] {
          while (!seen.load()) {
            try {
              connectToEngineMonitorOnly(nullptr, 1, nullptr);
            } catch (const EngineException& e) {
              seen = std::string(e.what()) == "host name cannot be null";
            }
          }
        });
        engineInitMessaging("racer", false);
        reader.join();
        engineShutdown();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Passing false must still leave the library initialised, and the following shutdown must return
// normally for the child to reach its exit status of 0.
TEST(EngineClientTest, InitialisationWithoutMessagingLeavesTheTransportAlone) {
  EXPECT_EXIT(
      {
        engineInitMessaging("noMessaging", false);
        EXPECT_IN_CHILD(isEngineInitialised());
        engineShutdown();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace com::veloq::engine
