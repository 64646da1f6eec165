// Native plug-in libraries as an import binds them: the choice between the
// three interfaces, the older C++ interface's entry points, version rule,
// init codes, capabilities, registries and shutdown, the wrapped load
// failure, and a plug-in built on the header library epl_plugin.h called
// from ROZ. The libraries (deprecatedplugin/, eplplugin/, the C plug-in of
// cplugin/) are opened by path first so that the engine's load by name
// finds them.
#include "plugins/ZavuvivivuCppPluginType.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "connectivity/map_t.h"
#include "connectivity/vq_version.h"
#include "core/ZavuvivivuImplementation.h"
#include "deprecatedplugin/TestDeprecatedPluginControl.h"
#include "eplplugin/EplTestPluginControl.h"
#include "execution/SchedulableQueue.h"
#include "logging/LoggingService.h"
#include "plugins/CMPluginMethod.h"
#include "plugins/ZavuvivivuEPLPluginBinding.h"
#include "testsupport/BuiltinTypes.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/RozRunner.h"
#include "testsupport/ValueTextHelpers.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "vqcommon/vq_library.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;
using testsupport::LogLineRecorder;
using testsupport::thrownBy;

// A test library opened by path (its directory given) and its control
// record, read through the export controlSymbol.
struct Library {
  // A failed open is recorded as a test failure and leaves both pointers null. The loader
  // functions return null on success or an error text that the caller has to free.
  Library(const std::string& directory, const std::string& name, const char* controlSymbol) {
    const std::string path = directory + "/lib" + name + ".so";
    if (char* error = vq_loadLibraryUTF8(&handle, path.c_str())) {
      ADD_FAILURE() << error;
      vq_free(error);
      return;
    }
    void* address = nullptr;
    // The error text is freed unread, since a symbol that was not found shows up as a null address
    // on the next line.
    if (controlSymbol != nullptr) vq_free(vq_findLibrarySymbol(&address, handle, controlSymbol));
    // The export is a function without arguments that returns the library's control record; it is
    // called once, here.
    control = address == nullptr ? nullptr : reinterpret_cast<void* (*)()>(address)();
  }
  // Called explicitly instead of from a destructor, so a Library that is merely destroyed leaves
  // its handle open.
  void close() {
    vq_free(vq_unloadLibrary(handle));
    handle = nullptr;
  }
  void* handle = nullptr;
  void* control = nullptr;
};

// The libraries that stay open for the program.
Library& library(const std::string& name, const std::string& directory = VQ_TEST_NATIVE_PLUGIN_DIR,
                 const char* controlSymbol = "testdeprecated_control") {
  // Opened once per name and never closed. The reference held here keeps a library mapped after
  // the engine lets go of it, so its control record can still be read after a refusal or an
  // unload. Map nodes do not move, so returned references stay valid as more libraries are added.
  static std::map<std::string, Library> opened;
  auto found = opened.find(name);
  // The directory and control symbol count only on the first call for a name; later calls return
  // the existing entry whatever they pass.
  if (found == opened.end()) found = opened.try_emplace(name, directory, name, controlSymbol).first;
  return found->second;
}

// The library has to open and export testdeprecated_control, because the pointer is dereferenced
// without a check.
TestDeprecatedPluginControl& oldControl(const std::string& name) {
  return *static_cast<TestDeprecatedPluginControl*>(library(name).control);
}

std::string refusedLoad(const std::string& name, const std::string& reason) {
  return "Error initializing plugin " + name + " or a library it depends on because \"" + reason + "\"";
}

// Compares prefixes because the rest of such a line is the system loader's own wording. A line
// shorter than the prefix does not match.
bool hasLineStarting(LogLineRecorder& log, const std::string& prefix) {
  for (const std::string& line : log.lines())
    if (line.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

class ZavuvivivuCppPluginTypeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NameStore::makingBuiltins = false;
    testsupport::initialiseTypesOnce();
  }

  // Gives null when the name resolves to some other kind of plug-in type, and lets a load failure
  // through as an exception, which the refusal tests catch with thrownBy.
  static ZavuvivivuCppPluginType* load(const std::string& name) {
    NameStore::Locker locked;
    return dynamic_cast<ZavuvivivuCppPluginType*>(ZavuvivivuPluginType::get(name, nullptr));
  }
  // Deleting the type is what shuts its library down, if that has not happened already.
  static void unload(ZavuvivivuPluginType* type) {
    NameStore::Locker locked;
    delete type;
  }
  // Plug-in types are stored in the name store as ".plugins." followed by the name, for example
  // ".plugins.Foo".
  static bool registered(const std::string& name) {
    NameStore::Locker locked;
    return NameStore::lookupLocked((".plugins." + name).c_str(), true) != nullptr;
  }
};

// --- choosing and refusing ---

TEST_F(ZavuvivivuCppPluginTypeTest, AMissingLibraryFailsWithTheLoadersTextAndEveryImportTriesAgain) {
  // The second round has to fail with the same text as the first. Had the first attempt left a
  // registration behind, the second could find that instead of trying the loader again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto failure = thrownBy([] { load("Foo"); });
    EXPECT_EQ(failure.message,
              refusedLoad("Foo", "libFoo.so: cannot open shared object file: No such file or directory"));
    EXPECT_FALSE(registered("Foo"));
  }
}

TEST_F(ZavuvivivuCppPluginTypeTest, ALibraryExportingBothVersionSymbolsIsBoundThroughTheCInterface) {
  // Opened without a control symbol, so only the handle matters: it lets the load by name below
  // succeed.
  library("vqtestcplugin_both", VQ_TEST_C_PLUGIN_DIR, nullptr);
  ZavuvivivuCppPluginType* both = load("vqtestcplugin_both");
  ASSERT_NE(both, nullptr);
  EXPECT_NE(both->getCBinding(), nullptr);
  EXPECT_EQ(both->getBinding(), nullptr);
  unload(both);
}

struct RefusalCase {
  const char* library;
  const char* reason;  // the text inside the wrapper
  // It is 0 when LibraryVersion already rules the library out, and 1 when the refusal comes after
  // InitLibrary has run.
  int inits;           // InitLibrary calls the refusal leaves behind
};

// Takes over the fixture's helpers and adds a parameter, so each refusal runs as a test of its
// own.
class ZavuvivivuCppPluginTypeRefusalTest : public ZavuvivivuCppPluginTypeTest,
                                           public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ZavuvivivuCppPluginTypeRefusalTest, ARefusedOlderInterfaceLibraryIsShutDownAndLeavesNothing) {
  const RefusalCase& c = GetParam();
  TestDeprecatedPluginControl& control = oldControl(c.library);
  // The record belongs to a library that stays open between tests, so counts from earlier loads
  // have to be cleared first.
  control = TestDeprecatedPluginControl{};
  const auto failure = thrownBy([&] { load(c.library); });
  EXPECT_EQ(failure.message, refusedLoad(c.library, c.reason));
  EXPECT_EQ(control.inits, c.inits);
  // Expected even where inits is 0, so shutdown does not depend on InitLibrary having been called.
  EXPECT_EQ(control.shutdowns, 1) << "a refused library is shut down before it is unloaded";
  EXPECT_FALSE(registered(c.library));
  // Read after the refused load, so that the comparison covers just the flush that follows.
  const int flushes = control.flushes;
  ZavuvivivuPluginType::flushCallbacks(com::tarnwell::connectivity::map_t());
  EXPECT_EQ(control.flushes, flushes) << "nor left in the flush list";
}

// The version cases surround the accepted 9.0 with a newer minor version, an older major and a
// newer major, and each is refused. The two init cases pass the version check and fail on the code
// InitLibrary returns.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ZavuvivivuCppPluginTypeRefusalTest,
    ::testing::Values(
        RefusalCase{"vqtestold_v91",
                    "Library version 9.1 of plugin vqtestold_v91 is incompatible with plugin API version 9.0", 0},
        RefusalCase{"vqtestold_v8",
                    "Library version 8.0 of plugin vqtestold_v8 is incompatible with plugin API version 9.0", 0},
        RefusalCase{"vqtestold_v10",
                    "Library version 10.0 of plugin vqtestold_v10 is incompatible with plugin API version 9.0", 0},
        // Without LibraryVersion the version is checked only after InitLibrary.
        RefusalCase{"vqtestold_noversion_v91",
                    "Library version 9.1 of plugin vqtestold_noversion_v91 is incompatible with plugin API version 9.0",
                    1},
        RefusalCase{"vqtestold_init2", "Init call failed, Version mismatch error", 1},
        RefusalCase{"vqtestold_init3", "Init call failed, Serialisation error", 1}));

// --- the older interface bound ---

TEST_F(ZavuvivivuCppPluginTypeTest, AnOlderInterfaceLibraryBecomesMethodsWithTheirKindsAndIsWarnedOf) {
  // Created before the load, because the lines expected below are written while the library is
  // being bound.
  LogLineRecorder log(LoggingService::DEBUG);
  oldControl("vqtestold") = TestDeprecatedPluginControl{};
  ZavuvivivuCppPluginType* old = load("vqtestold");
  ASSERT_NE(old, nullptr);
  EXPECT_TRUE(log.has("Loading ROZ plugin vqtestold from library libvqtestold.so"));
  EXPECT_TRUE(log.has("Plugin vqtestold is using a deprecated API. It should be ported to the new API in epl_plugin"));
  EXPECT_TRUE(log.has("Plugin library vqtestold (C++ API v9.0) loaded OK"));
  EXPECT_TRUE(
      hasLineStarting(log, "Couldn't find VQ_PLUGIN_GET_CAPABILITIES_FUNCTION function for plugin vqtestold: "));
  EXPECT_TRUE(log.has("Will assume plugin has no advanced capabilities"));
  // Neither newer binding exists, which shows that the library went through the oldest of the
  // three interfaces.
  EXPECT_EQ(old->getCBinding(), nullptr);
  EXPECT_EQ(old->getBinding(), nullptr);
  EXPECT_EQ(old->getCVersion(), 0x90000u);
  EXPECT_EQ(oldControl("vqtestold").inits, 1);
  EXPECT_EQ("plugin:libvqtestold.so", testsupport::printValue(old, ZavuvivivuValue()));

  auto* add = dynamic_cast<CMPluginMethod*>(old->getRoutine("add"));
  ASSERT_NE(add, nullptr);
  EXPECT_TRUE(add->pluginCall);
  EXPECT_EQ(add->getKinds()[0], VQ_INTEGER);
  EXPECT_EQ(add->getKinds()[2], VQ_INTEGER);
  auto* nested = dynamic_cast<CMPluginMethod*>(old->getRoutine("nested"));
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(nested->getKinds()[0], VQ_SEQUENCE);
  EXPECT_EQ(nested->getKinds()[1], VQ_VOID);
  // Chunks inside sequences of sequences, without the persistent-chunks
  // capability: code that uses the plug-in cannot persist.
  EXPECT_FALSE(old->isPersistable());
  EXPECT_FALSE(old->nonBlock());
  // The type is entered among the persistence callbacks while it is loaded. The check after
  // unload() makes sure the entry is withdrawn, as it would otherwise point to a deleted type.
  EXPECT_EQ(ZavuvivivuImplementation::getImpl()->getPersistentCallbacks().count(old), 1u);

  unload(old);
  EXPECT_EQ(oldControl("vqtestold").shutdowns, 1);
  EXPECT_EQ(ZavuvivivuImplementation::getImpl()->getPersistentCallbacks().count(old), 0u);
}

TEST_F(ZavuvivivuCppPluginTypeTest, CapabilitiesLetChunksPersistCallsNotBlockAndSilenceTheWarning) {
  // Opens the library by path before the recorder exists, since the engine loads it by bare name.
  library("vqtestold_caps");
  LogLineRecorder log(LoggingService::WARN);
  ZavuvivivuCppPluginType* caps = load("vqtestold_caps");
  ASSERT_NE(caps, nullptr);
  EXPECT_EQ(caps->getCapabilities(), 14u);
  EXPECT_TRUE(caps->isPersistable());
  EXPECT_TRUE(caps->nonBlock());
  // The same text is logged for vqtestold, so this absence is due to the capabilities and not to a
  // change of wording.
  EXPECT_FALSE(
      log.has("Plugin vqtestold_caps is using a deprecated API. It should be ported to the new API in epl_plugin"));
  unload(caps);
}

// The accepted counterpart of the vqtestold_noversion_v91 refusal: both are initialised to learn
// their version, and this one reports a version that fits.
TEST_F(ZavuvivivuCppPluginTypeTest, WithoutLibraryVersionTheLoadWarnsAndChecksInitsVersion) {
  LogLineRecorder log(LoggingService::WARN);
  oldControl("vqtestold_noversion") = TestDeprecatedPluginControl{};
  ZavuvivivuCppPluginType* loaded = load("vqtestold_noversion");
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(hasLineStarting(log, "Couldn't find version number function for plugin vqtestold_noversion: "));
  EXPECT_TRUE(log.has("Will initialise plugin to check version number..."));
  EXPECT_EQ(loaded->getCVersion(), 0x90000u);
  unload(loaded);
}

TEST_F(ZavuvivivuCppPluginTypeTest, FlushesAndThreadEndsReachTheLibraryOnlyWhileItIsLoaded) {
  TestDeprecatedPluginControl& control = oldControl("vqtestold");
  // Starts the counters at zero, so the exact counts below cover this load alone.
  control = TestDeprecatedPluginControl{};
  ZavuvivivuCppPluginType* old = load("vqtestold");
  ASSERT_NE(old, nullptr);
  ZavuvivivuPluginType::flushCallbacks(com::tarnwell::connectivity::map_t());
  // The thread end is reported from a separate thread, and join() makes sure the library has been
  // told before the counter is read.
  std::thread([] { SchedulableQueue::threadEnded(); }).join();
  EXPECT_EQ(control.flushes, 1);
  EXPECT_EQ(control.threadEnds, 1);
  unload(old);
  // After the unload the engine must no longer call into the library, so both counters stay at 1.
  // They can still be read because library() keeps it mapped.
  ZavuvivivuPluginType::flushCallbacks(com::tarnwell::connectivity::map_t());
  std::thread([] { SchedulableQueue::threadEnded(); }).join();
  EXPECT_EQ(control.flushes, 1);
  EXPECT_EQ(control.threadEnds, 1);
}

// The error code from the library's shutdown ends up in the log and is not thrown, so one plug-in
// cannot stop the others from being shut down.
TEST_F(ZavuvivivuCppPluginTypeTest, AFailingShutdownIsLoggedAndTheLibraryIsUnloadedAllTheSame) {
  library("vqtestold_shutdown1");
  LogLineRecorder log(LoggingService::DEBUG);
  ZavuvivivuCppPluginType* failing = load("vqtestold_shutdown1");
  ASSERT_NE(failing, nullptr);
  // Cleared after the load, so that the final count covers the explicit shutdown and the later
  // deletion together.
  oldControl("vqtestold_shutdown1").shutdowns = 0;
  {
    NameStore::Locker locked;
    failing->shutdown();
  }
  EXPECT_TRUE(log.has("Shutting down plugin vqtestold_shutdown1"));
  EXPECT_TRUE(log.has(
      "Failed to shutdown library vqtestold_shutdown1: Unknown error; continuing shutting down further plugins"));
  // The success line must not follow the failure line.
  EXPECT_FALSE(log.has("Shut down plugin vqtestold_shutdown1"));
  EXPECT_FALSE(failing->isLoaded());
  EXPECT_TRUE(failing->isShuttingDown());
  unload(failing);  // nothing left to shut down
  // Still 1 after the type was deleted: the destructor saw that the library had gone and did not
  // call its shutdown again.
  EXPECT_EQ(oldControl("vqtestold_shutdown1").shutdowns, 1);
}

TEST_F(ZavuvivivuCppPluginTypeTest, ALibraryThatStaysMappedIsWarnedOfAndStillCountsAsUnloaded) {
  // Opened by path for the engine's load by name, then let go: only the
  // engine's reference keeps it.
  Library unique(VQ_TEST_NATIVE_PLUGIN_DIR, "vqtestold_unique", nullptr);
  // The load has to happen while the path handle is still open, and the handle is closed straight
  // afterwards. Were it kept, the library would stay mapped for that reason alone and the warning
  // would prove nothing.
  ZavuvivivuCppPluginType* loaded = load("vqtestold_unique");
  unique.close();
  ASSERT_NE(loaded, nullptr);
  LogLineRecorder log(LoggingService::WARN);
  loaded->shutdownLibrary();
  EXPECT_TRUE(log.has("Unloading plugin vqtestold_unique failed. DSO probably contains GNU UNIQUE symbols."));
  // The engine's state follows its own decision to unload, not whether the system loader really
  // removed the mapping.
  EXPECT_FALSE(loaded->isLoaded());
  // Emptied so that whatever is recorded next can only come from the second shutdown.
  log.clear();
  loaded->shutdownLibrary();
  EXPECT_TRUE(log.lines().empty()) << "a second shutdown does nothing";
  unload(loaded);
}

// --- a plug-in built on epl_plugin.h, from ROZ ---

EplTestPluginControl& eplControl() {
  // This library exports its control record under a name of its own, so the symbol is passed
  // instead of the default.
  return *static_cast<EplTestPluginControl*>(
      library("EplTestPlugin", VQ_TEST_NATIVE_PLUGIN_DIR, "epltestplugin_control").control);
}

// Builds the monitor as a string because the running engine's version is spliced into it:
// checkVersion succeeds with that version and throws for "0.0". Its 13 prints match the 13
// expected entries in order. p.nothing() adds none, and each failing call is caught in the script,
// so the action carries on to the last line.
std::string usesEpl() {
  return std::string(
             "monitor UsesEpl {\n"
             "  import \"EplTestPlugin\" as p;\n"
             "  action onload() {\n"
             "    print p.add(2, 3).toString();\n"
             "    print p.lengths(\"ab\", \"cde\").toString();\n"
             "    p.nothing();\n"
             "    print p.half(3.0).toString();\n"
             "    print p.isEmpty(\"\").toString();\n"
             "    print p.greet(\"you\");\n"
             "    print p.chunkValue(p.makeChunk(7)).toString();\n"
             "    print p.kindOf(\"x\").toString() + \" \" + p.kindOfLent(\"x\").toString();\n"
             "    print p.checkVersion(\"") +
         VQ_ZAVUVIVIVU_FULL_VERSION +
         "\").toString();\n"
         "    try { print p.lengthsOfOne(\"x\").toString(); } catch (com.veloq.exceptions.Exception e) {\n"
         "      print e.getType() + \": \" + e.getMessage(); }\n"
         "    try { print p.refuse(\"no\").toString(); } catch (com.veloq.exceptions.Exception e) {\n"
         "      print e.getType() + \": \" + e.getMessage(); }\n"
         "    try { print p.throwInt().toString(); } catch (com.veloq.exceptions.Exception e) {\n"
         "      print e.getType() + \": \" + e.getMessage(); }\n"
         "    try { print p.checkVersion(\"0.0\").toString(); } catch (com.veloq.exceptions.Exception e) {\n"
         "      print e.getType() + \": \" + e.getMessage(); }\n"
         "    print (p.contextId() > 0).toString();\n"
         "  }\n"
         "}\n";
}

TEST_F(ZavuvivivuCppPluginTypeTest, APluginBuiltOnTheHeaderLibraryRunsFromROZ) {
  // Also opens the library by path, which has to happen before the script's import looks for it by
  // name.
  EplTestPluginControl& control = eplControl();
  testsupport::RozRunner roz;
  const auto out = roz.run(usesEpl().c_str());
  // Fatal on failure, and shows the first error, because a script that does not compile would
  // otherwise appear only as missing output.
  ASSERT_TRUE(out.errors.empty()) << out.errors[0];
  EXPECT_EQ(out.printed, (std::vector<std::string>{
                             "5", "5", "1.5", "true", "hello you", "7", "5 10", "true",
                             "PluginException: Out of bounds (in plugin method lengthsOfOne)",
                             "PluginException: refused: no (in plugin method refuse)",
                             "PluginException: Unknown exception (in plugin method throwInt)",
                             std::string("PluginException: Incorrect zavuvivivu version, expecting 0.0 but actually ") +
                                 VQ_ZAVUVIVIVU_FULL_VERSION + " (in plugin method checkVersion)",
                             "true"}));
  // One plug-in object serves the whole script, and it still exists after the run.
  EXPECT_EQ(control.instances, 1);
}

TEST_F(ZavuvivivuCppPluginTypeTest, TheHeaderLibrarysRegistrationsReachTheEngineAndASecondFlushHandlerIsRefused) {
  EplTestPluginControl& control = eplControl();
  ZavuvivivuCppPluginType* epl = load("EplTestPlugin");
  ASSERT_NE(epl, nullptr);
  ASSERT_NE(epl->getBinding(), nullptr);
  // The library itself tries to register a second handler and stores the outcome in its control
  // record, where the test reads it.
  EXPECT_STREQ(control.secondFlushRegistration, "Failed to register QueueFlushHandler");
  // The rejected handler is deleted within the registering call, so ownership passes to the
  // library code even on refusal.
  EXPECT_TRUE(control.secondFlushHandlerDeletedInCall);
  // Counts may carry over from earlier use of this library, so the expectations are relative. A
  // rise by exactly one also shows that the refused second handler is not called.
  const int flushes = control.flushes, threadEnds = control.threadEnds;
  ZavuvivivuPluginType::flushCallbacks(com::tarnwell::connectivity::map_t());
  std::thread([] { SchedulableQueue::threadEnded(); }).join();
  EXPECT_EQ(control.flushes, flushes + 1) << "the first handler still flushes";
  EXPECT_EQ(control.threadEnds, threadEnds + 1);
  EXPECT_EQ(epl->getPersistentCallback(), static_cast<ZavuvivivuEPLPlugin*>(epl->getBinding()))
      << "the persistence callbacks are registered";
  // Generated texts as the engine parsed them.
  auto* lengths = epl->getRoutine("lengths");
  // A routine that is not found comes back null, so this has to hold before its type is inspected.
  ASSERT_NE(lengths, nullptr);
  EXPECT_EQ(lengths->getCallableType()->getParamCount(), 2u);
  EXPECT_EQ(lengths->getCallableType()->getParamType(0), ZavuvivivuType::stringType);
  EXPECT_EQ(lengths->getCallableType()->getReturnType(), ZavuvivivuType::integerType);
  // An action without a result has a null return type, not a special void type.
  EXPECT_EQ(epl->getRoutine("nothing")->getCallableType()->getReturnType(), nullptr);
  unload(epl);
  // Unloading destroys the plug-in object that the library created for the load.
  EXPECT_EQ(control.instances, 0);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
