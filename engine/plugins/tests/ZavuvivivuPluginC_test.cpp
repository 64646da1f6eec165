// ROZ plug-ins written against the C interface: loading (entry points,
// version rule, InitLibrary's codes, capabilities), calls from ROZ on the
// interpreter and as native code with every kind of value, sequences and
// chunks passed through the host function tables, the saved-exception
// slot (one per thread), bad plug-in data, exceptions the plug-in throws,
// and thread ends. The libraries are the hand-written C plug-in of
// cplugin/ in its variants, opened by path first so that the engine's load
// by name finds them.
#include "plugins/ZavuvivivuPluginC.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cplugin/TestCPluginControl.h"
#include "execution/Context.h"
#include "execution/SchedulableQueue.h"
#include "logging/LoggingService.h"
#include "plugins/CMPluginMethodC.h"
#include "plugins/PluginCFunctions.h"
#include "plugins/PluginType.h"
#include "plugins/TrackingStructure.h"
#include "plugins/ZavuvivivuCppPluginType.h"
#include "testsupport/BuiltinTypes.h"
#include "testsupport/CompiledRuntime.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/RozRunner.h"
#include "testsupport/ValueTextHelpers.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuType.h"
#include "vqcommon/vq_library.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;
using testsupport::LogLineRecorder;
using testsupport::thrownBy;

// One variant of the test library, opened by path for the whole program.
struct Library {
  explicit Library(const std::string& name) {
    const std::string path = std::string(VQ_TEST_C_PLUGIN_DIR) + "/lib" + name + ".so";
    if (char* error = vq_loadLibraryUTF8(&handle, path.c_str())) {
      ADD_FAILURE() << error;
      vq_free(error);
      return;
    }
    void* address = nullptr;
    vq_free(vq_findLibrarySymbol(&address, handle, "testcplugin_control"));
    control = reinterpret_cast<TestCPluginControl* (*)()>(address)();
    vq_free(vq_findLibrarySymbol(&address, handle, "testcplugin_reset"));
    reinterpret_cast<void (*)()>(address)();
  }
  void* handle = nullptr;
  TestCPluginControl* control = nullptr;
};

// The libraries stay loaded for the program (nothing closes them).
Library& library(const std::string& name) {
  static std::map<std::string, Library> opened;
  auto found = opened.find(name);
  if (found == opened.end()) found = opened.try_emplace(name, name).first;
  return found->second;
}

class ZavuvivivuPluginCTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NameStore::makingBuiltins = false;
    testsupport::initialiseTypesOnce();
    for (const char* name : {"vqtestcplugin", "vqtestcplugin_bare"}) *library(name).control = TestCPluginControl{};
  }

  // The plug-in type of name, loaded by the engine as an import loads it.
  static ZavuvivivuCppPluginType* load(const std::string& name) {
    library(name);
    NameStore::Locker locked;
    return dynamic_cast<ZavuvivivuCppPluginType*>(ZavuvivivuPluginType::get(name, nullptr));
  }
  static void unload(ZavuvivivuPluginType* type) {
    NameStore::Locker locked;
    delete type;
  }
  static TestCPluginControl& control(const char* name = "vqtestcplugin") { return *library(name).control; }
};

// Whether the run's log has a line that ends with text.
bool logged(const testsupport::RozRunner::Outcome& out, const std::string& text) {
  for (const std::string& line : out.logged)
    if (line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0) return true;
  return false;
}

// The text of a refused load: the plug-in's reason inside the loader's
// wrapper.
std::string refusedLoad(const std::string& name, const std::string& reason) {
  return "Error initializing plugin " + name + " or a library it depends on because \"" + reason + "\"";
}

bool hasLineStarting(LogLineRecorder& log, const std::string& prefix) {
  for (const std::string& line : log.lines())
    if (line.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

// --- loading ---

struct VersionCase {
  const char* library;
  const char* refusal;  // null: loads
};

class ZavuvivivuPluginCVersionTest : public ZavuvivivuPluginCTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(ZavuvivivuPluginCVersionTest, OnlyVersionNineZeroLoads) {
  const VersionCase& c = GetParam();
  ZavuvivivuCppPluginType* loaded = nullptr;
  const auto failure = thrownBy([&] { loaded = load(c.library); });
  if (c.refusal == nullptr) {
    EXPECT_EQ(failure.message, "");
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(loaded->getCBinding(), nullptr);
    unload(loaded);
    return;
  }
  EXPECT_EQ(failure.message, refusedLoad(c.library, std::string("Library version ") + c.refusal + " of plugin " +
                                                        c.library + " is incompatible with plugin API version 9.0"));
}

INSTANTIATE_TEST_SUITE_P(Versions, ZavuvivivuPluginCVersionTest,
                         ::testing::Values(VersionCase{"vqtestcplugin", nullptr},
                                           VersionCase{"vqtestcplugin_v91", "9.1"},
                                           VersionCase{"vqtestcplugin_v8", "8.65535"},
                                           VersionCase{"vqtestcplugin_v10", "10.0"}));

// A method whose parameter type names nothing refuses the whole library with
// the host's own text, and the library is shut down.
TEST_F(ZavuvivivuPluginCTest, AnUnknownParameterTypeRefusesTheLibrary) {
  TestCPluginControl& unknown = control("vqtestcplugin_unknowntype");
  unknown = TestCPluginControl{};
  const auto failure = thrownBy([] { load("vqtestcplugin_unknowntype"); });
  EXPECT_EQ(failure.message, refusedLoad("vqtestcplugin_unknowntype", "Unrecognised type foo"));
  EXPECT_EQ(unknown.inits, 1);
  EXPECT_EQ(unknown.shutdowns, 1);
}

TEST_F(ZavuvivivuPluginCTest, ALoadRunsInitLibraryOnceAndAnUnloadShutdownLibrary) {
  LogLineRecorder log(LoggingService::INFO);
  ZavuvivivuCppPluginType* loaded = load("vqtestcplugin");
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(log.has("Plugin library vqtestcplugin (C API v9.0) loaded OK"));
  EXPECT_FALSE(log.has("Plugin vqtestcplugin is using a deprecated API. It should be ported to the new API in epl_plugin"));
  EXPECT_EQ(control().inits, 1);
  EXPECT_EQ(control().initContextId, 0u);
  EXPECT_EQ(loaded->getCVersion(), 0x90000u);
  EXPECT_EQ(loaded->numMethods(), 30u);
  EXPECT_TRUE(loaded->nonBlock());
  EXPECT_TRUE(loaded->isPersistable());
  auto* inc = dynamic_cast<CMPluginMethodC*>(loaded->getRoutine("inc"));
  ASSERT_NE(inc, nullptr);
  EXPECT_TRUE(inc->pluginCall);
  EXPECT_EQ(inc->getKinds()[0], VQ_INTEGER);
  EXPECT_EQ(inc->getKinds()[1], VQ_INTEGER);
  auto* nested = dynamic_cast<CMPluginMethodC*>(loaded->getRoutine("nestedSum"));
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(nested->getKinds()[0], VQ_SEQUENCE);
  EXPECT_EQ(control().shutdowns, 0);
  unload(loaded);
  EXPECT_EQ(control().shutdowns, 1);
}

// The bits are read at construction and again after InitLibrary, each time
// through a C context handle that the library may call back through.
TEST_F(ZavuvivivuPluginCTest, CapabilitiesAreReadTwiceThroughAContextHandle) {
  ZavuvivivuCppPluginType* loaded = load("vqtestcplugin");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(control().capabilityReads, 2);
  EXPECT_EQ(control().capabilitiesContextId, 0u);
  EXPECT_EQ(loaded->getCapabilities(),
            uint32_t{VQ_CAPABILITY_PERSISTENT_CHUNKS | VQ_CAPABILITY_NON_BLOCKING | VQ_CAPABILITY_CURRENT_API});
  unload(loaded);
}

TEST_F(ZavuvivivuPluginCTest, AFailingVersionCallIsOnlyWarnedOfUntilInitLibrarysVersionIsChecked) {
  LogLineRecorder log(LoggingService::WARN);
  const auto failure = thrownBy([] { load("vqtestcplugin_vfail"); });
  EXPECT_TRUE(log.has("Plugin version number function failed for plugin vqtestcplugin_vfail (will continue)"));
  EXPECT_EQ(library("vqtestcplugin_vfail").control->inits, 1) << "construction went on to InitLibrary";
  EXPECT_EQ(failure.message,
            refusedLoad("vqtestcplugin_vfail",
                        "Library version 10.0 of plugin vqtestcplugin_vfail is incompatible with plugin API version 9.0"));
}

TEST_F(ZavuvivivuPluginCTest, AMissingInitLibraryNamesTheLoadersText) {
  LogLineRecorder log(LoggingService::ERROR);
  const auto failure = thrownBy([] { load("vqtestcplugin_noinit"); });
  const std::string prefix =
      refusedLoad("vqtestcplugin_noinit", "").substr(0, refusedLoad("vqtestcplugin_noinit", "").size() - 1) +
      "Couldn't find init function for plugin vqtestcplugin_noinit: ";
  ASSERT_EQ(failure.message.substr(0, prefix.size()), prefix);
  const std::string loaderText = failure.message.substr(prefix.size(), failure.message.size() - prefix.size() - 1);
  EXPECT_FALSE(loaderText.empty()) << "the loader's text follows";
  EXPECT_TRUE(log.has("Couldn't find init function for plugin vqtestcplugin_noinit: " + loaderText));
}

TEST_F(ZavuvivivuPluginCTest, InitLibrarysCodesFailTheLoadWithTheirTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {"vqtestcplugin_init3", "Failed to initialise plugin vqtestcplugin_init3: Serialisation error"},
      {"vqtestcplugin_init1", "Failed to initialise plugin vqtestcplugin_init1: Unknown error"}};
  for (const auto& [name, text] : cases) {
    LogLineRecorder log(LoggingService::INFO);
    const auto failure = thrownBy([name = name] { load(name); });
    EXPECT_EQ(failure.message, text);
    EXPECT_EQ(failure.type, "PluginException");
    EXPECT_FALSE(log.has(std::string("Plugin library ") + name + " (C API v9.0) loaded OK"));
    EXPECT_EQ(library(name).control->shutdowns, 0) << "a library that did not start is not shut down";
  }
}

TEST_F(ZavuvivivuPluginCTest, WithoutCapabilitiesCallsBlockChunksDoNotPersistAndTheLoadWarns) {
  LogLineRecorder log(LoggingService::INFO);
  ZavuvivivuCppPluginType* bare = load("vqtestcplugin_bare");
  ASSERT_NE(bare, nullptr);
  EXPECT_TRUE(hasLineStarting(log, "Couldn't find VQ_PLUGIN_GET_CAPABILITIES_FUNCTION function for plugin "
                                    "vqtestcplugin_bare: "));
  EXPECT_TRUE(log.has("Will assume plugin has no advanced capabilities"));
  EXPECT_TRUE(
      log.has("Plugin vqtestcplugin_bare is using a deprecated API. It should be ported to the new API in epl_plugin"));
  EXPECT_EQ(bare->getCapabilities(), 0u);
  EXPECT_FALSE(bare->nonBlock());
  EXPECT_FALSE(bare->isPersistable());
  unload(bare);
}

// --- thread ends ---

TEST_F(ZavuvivivuPluginCTest, EachEndingEngineThreadCallsThreadEndedWithoutAContext) {
  ZavuvivivuCppPluginType* full = load("vqtestcplugin");
  ZavuvivivuCppPluginType* bare = load("vqtestcplugin_bare");
  control().threadEndedContextId = 99;
  for (int i = 0; i < 3; ++i) std::thread([] { SchedulableQueue::threadEnded(); }).join();
  EXPECT_EQ(control().threadEnds, 3);
  EXPECT_EQ(control().threadEndedContextId, 0u);
  EXPECT_EQ(control("vqtestcplugin_bare").threadEnds, 0);
  unload(full);
  std::thread([] { SchedulableQueue::threadEnded(); }).join();
  EXPECT_EQ(control().threadEnds, 3) << "an unloaded binding is told nothing";
  unload(bare);
}

// --- the saved-exception slot ---

// The integer and string argument slots of a direct call.
struct DirectArguments {
  explicit DirectArguments(const char* text, int64_t which)
      : text(ZavuvivivuString::create(text, ZavuvivivuObjectBase::nullArgs, false)) {
    values[0] = ZavuvivivuValue::fromObject(this->text);
    values[1] = ZavuvivivuValue::fromInt(which);
  }
  ~DirectArguments() { ZavuvivivuString::release(text); }
  ZavuvivivuString* text;
  ZavuvivivuValue values[2];
};

TEST_F(ZavuvivivuPluginCTest, AFailedReadLeavesItsKindAndMessageUntilCleared) {
  ZavuvivivuCppPluginType* loaded = load("vqtestcplugin");
  auto* probe = dynamic_cast<ZavuvivivuMethod*>(loaded->getRoutine("probe"));
  DirectArguments args("abc", 0);
  EXPECT_EQ(probe->methodImplementation(nullptr, args.values).second.i, 0);
  EXPECT_EQ(control().checkedAfterFailure, 1);
  EXPECT_EQ(control().kindAfterFailure, 1u);
  EXPECT_STREQ(control().messageAfterFailure, "Attempt to read integer value from non-integer");
  EXPECT_EQ(control().checkedAfterClear, 0);
  EXPECT_EQ(control().kindAfterClear, 1u) << "the kind stays after a clear";
  EXPECT_STREQ(control().messageAfterClear, "");
  unload(loaded);
}

TEST_F(ZavuvivivuPluginCTest, EachThreadHasItsOwnSlot) {
  ZavuvivivuCppPluginType* loaded = load("vqtestcplugin");
  auto* failKind = dynamic_cast<ZavuvivivuMethod*>(loaded->getRoutine("failKind"));
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&, which = t % 2 == 0 ? 1 : 3] {
      DirectArguments args("abc", which);
      for (int i = 0; i < 2000; ++i)
        if (failKind->methodImplementation(nullptr, args.values).second.i != which * 10 + 1) ++wrong;
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(wrong.load(), 0) << "a call saw another thread's failure";
  unload(loaded);
}

TEST_F(ZavuvivivuPluginCTest, ACallDoesNotSeeWhatAnEarlierCallLeftInTheSlot) {
  ZavuvivivuCppPluginType* loaded = load("vqtestcplugin");
  SavedException::store(SavedException::kBounds, "left over");
  // A send to a missing context fails nothing: the plug-in finds the slot
  // empty afterwards.
  auto* sendTo = dynamic_cast<ZavuvivivuMethod*>(loaded->getRoutine("sendTo"));
  DirectArguments args("Tick(1)", 987654);
  ZavuvivivuValue values[3] = {args.values[0], args.values[1], ZavuvivivuValue::fromInt(0)};
  const ZavuvivivuValue answer = sendTo->methodImplementation(nullptr, values).second;
  EXPECT_STREQ(static_cast<ZavuvivivuString*>(answer.o)->getText(), "none");
  ZavuvivivuString::release(static_cast<ZavuvivivuString*>(answer.o));
  unload(loaded);
}

TEST(SavedExceptionSlot, StoringReplacesClearingKeepsTheKind) {
  std::thread([] {
    EXPECT_FALSE(SavedException::held());
    EXPECT_EQ(SavedException::kind(), SavedException::kPlugin);
    EXPECT_STREQ(SavedException::message(), "");
    SavedException::store(SavedException::kType, "first");
    SavedException::store(SavedException::kBounds, "second");
    EXPECT_TRUE(SavedException::held());
    EXPECT_EQ(SavedException::kind(), SavedException::kBounds);
    EXPECT_STREQ(SavedException::message(), "second");
    SavedException::clear();
    EXPECT_FALSE(SavedException::held());
    EXPECT_EQ(SavedException::kind(), SavedException::kBounds);
    EXPECT_STREQ(SavedException::message(), "");
  }).join();
}

// --- host functions given bad handles and values ---

struct BadCall {
  const char* what;
  std::function<bool()> call;  // whether the neutral result came back
  uint32_t kind;
  const char* message;
};

TEST_F(ZavuvivivuPluginCTest, BadHandlesAndValuesGiveANeutralResultAndASavedException) {
  ZavuvivivuCppPluginType* loaded = load("vqtestcplugin");
  TrackingStructure scope(loaded, nullptr);
  const VQ_PluginContext_Stubs* context = scope.handle();
  ZavuvivivuValue integerSlot = ZavuvivivuValue::fromInt(5);
  PluginType integer(&integerSlot, *scope.context, ZavuvivivuType::integerType);
  ValueHandle handle(&integer);
  VQ_PluginType_Stubs* value = handle.handle();
  const VQ_PluginType_Functions& t = pluginType_Functions;
  const BadCall cases[] = {
      {"a null value", [&] { return t.getIntegerValue(nullptr) == 0; }, 1, "Null value handle"},
      {"a null source", [&] { t.copyFrom(value, nullptr); return integerSlot.i == 5; }, 1, "Null value handle"},
      {"a float of an integer", [&] { return t.getFloatValue(value) == 0.0; }, 1,
       "Attempt to read float value from non-float"},
      {"a boolean into an integer", [&] { t.setBooleanValue(value, 1); return integerSlot.i == 5; }, 1,
       "Attempt to write boolean value to non-boolean"},
      {"a chunk of an integer", [&] { return t.getChunkValue(value) == nullptr; }, 1,
       "Attempt to read chunk value from non-chunk"},
      {"elements of an integer", [&] { return t.getIntegerSequenceElements(value, 0, 0) == nullptr; }, 1,
       "Attempt to use sequence operation on non-sequence"},
      {"a sequence made in an integer", [&] { t.createSequence(value, VQ_INTEGER); return integerSlot.i == 5; }, 1,
       "Attempt to create sequence in non-sequence"},
      {"a null list", [&] { return pluginTypeList_Functions.getSize(nullptr) == 0; }, 1, "Null argument list handle"},
      {"a null chunk", [&] { return pluginChunk_Functions.getUserData(nullptr) == nullptr; }, 1, "Null chunk handle"},
      {"a null context", [&] { return pluginContext_Functions.getContextId(nullptr) == 0; }, 0, "Null context handle"},
      {"no callbacks", [&] { return pluginContext_Functions.createChunk(context, nullptr, nullptr) == nullptr; }, 0,
       "Null chunk callbacks"},
      {"a null engine", [&] { pluginZavuvivivuInterface_Functions.sendEvent(nullptr, "Tick()"); return true; }, 0,
       "Null engine handle"},
      {"a null event text",
       [&] { pluginZavuvivivuInterface_Functions.sendEvent(scope.engineHandle, nullptr); return true; }, 0,
       "Null event text"},
  };
  for (const BadCall& c : cases) {
    SavedException::clear();
    EXPECT_TRUE(c.call()) << c.what;
    EXPECT_TRUE(SavedException::held()) << c.what;
    EXPECT_EQ(SavedException::kind(), c.kind) << c.what;
    EXPECT_STREQ(SavedException::message(), c.message) << c.what;
  }
  SavedException::clear();
  pluginContext_Functions.deleteChunk(context, nullptr);
  EXPECT_FALSE(SavedException::held()) << "a null chunk to delete is ignored";
  unload(loaded);
}

// --- texts longer than a plug-in may hand over ---

// kMaxTextBytes + 1 readable bytes of 'a' without a terminator, backed by
// one block of memory mapped again and again, so that the test costs no
// gigabyte of memory.
class EndlessText {
 public:
  EndlessText() {
    const size_t total = (PluginType::kMaxTextBytes / kBlock + 1) * kBlock;
    const int fd = memfd_create("endless-text", 0);
    if (fd < 0 || ftruncate(fd, kBlock) != 0) return;
    void* block = mmap(nullptr, kBlock, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (block != MAP_FAILED) {
      std::memset(block, 'a', kBlock);
      munmap(block, kBlock);
      void* region = mmap(nullptr, total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      bool mapped = region != MAP_FAILED;
      for (size_t at = 0; mapped && at < total; at += kBlock)
        mapped = mmap(static_cast<char*>(region) + at, kBlock, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0) != MAP_FAILED;
      if (mapped) {
        text_ = static_cast<const char*>(region);
        size_ = total;
      } else if (region != MAP_FAILED) {
        munmap(region, total);
      }
    }
    close(fd);
  }
  ~EndlessText() {
    if (text_ != nullptr) munmap(const_cast<char*>(text_), size_);
  }
  const char* text() const { return text_; }

 private:
  static constexpr size_t kBlock = 2u << 20;
  const char* text_ = nullptr;
  size_t size_ = 0;
};

TEST_F(ZavuvivivuPluginCTest, ATextLongerThanTheLimitIsRefusedUnread) {
  EndlessText endless;
  ASSERT_NE(endless.text(), nullptr) << "the test's text could not be mapped";
  TrackingStructure scope(nullptr, nullptr);
  ZavuvivivuValue slot;
  PluginType value(&slot, *scope.context, ZavuvivivuType::stringType);
  ValueHandle handle(&value);
  pluginType_Functions.setStringValue(handle.handle(), endless.text());
  EXPECT_EQ(SavedException::kind(), SavedException::kType);
  EXPECT_STREQ(SavedException::message(), "String longer than 1073741824 bytes");
  EXPECT_EQ(slot.o, nullptr) << "nothing was stored";
}

// --- from ROZ, on both runtimes ---

const char* const kUsesC =
    "monitor UsesC {\n"
    "  import \"vqtestcplugin\" as p;\n"
    "  action onload() {\n"
    "    print p.inc(41).toString();\n"
    "    print p.kinds(1, 2.0, true, \"s\", 3.0d, p.makeChunk(5), [1]).toString();\n"
    "    p.nothing();\n"
    "    sequence<integer> s := [1, 2, 3, 4, 5];\n"
    "    print p.slice(s, 2, 3) + \" | \" + p.slice(s, 2, 4);\n"
    "    p.setSeven(s, 1, true);\n"
    "    p.setSeven(s, 3, false);\n"
    "    print s.toString();\n"
    "    sequence<boolean> b := [false, true, false];\n"
    "    p.setTwos(b);\n"
    "    print b.toString();\n"
    "    sequence<float> f := [1.5, 2.5];\n"
    "    print p.sumFloats(f).toString() + \" \" + f.toString();\n"
    "    sequence<string> t := [\"a\", \"b\"];\n"
    "    print p.shout(t) + \" \" + t.toString();\n"
    "    print p.decimals([1.5d, 2.25d]).toString();\n"
    "    print p.range(4).toString();\n"
    "    print p.nestedSum([[1, 2], [3], new sequence<integer>]).toString();\n"
    "    sequence<integer> r := [1, 2, 3];\n"
    "    print p.resizeHeld(r, 5) + \" \" + r.toString();\n"
    "    print p.badData(\"s\", 1);\n"
    "    print p.contextId().toString();\n"
    "    try { p.f(); } catch (com.veloq.exceptions.Exception e) { print e.getType() + \": \" + e.getMessage(); }\n"
    "    try { p.g(); } catch (com.veloq.exceptions.Exception e) { print e.getType() + \": \" + e.getMessage(); }\n"
    "    try { print p.unsetResult(); } catch (com.veloq.exceptions.Exception e) {\n"
    "      print e.getType() + \": \" + e.getMessage();\n"
    "    }\n"
    "    sequence<string> n := [\"x\", \"y\"];\n"
    "    try { p.nullEntry(n); } catch (com.veloq.exceptions.Exception e) {\n"
    "      print e.getType() + \": \" + e.getMessage();\n"
    "    }\n"
    "    print n.toString();\n"
    "  }\n"
    "}\n";

std::vector<std::string> usesCPrints(testsupport::RozRunner& roz) {
  return {"42",
          "23457162",
          "none | Sequence slice extends beyond end of sequence",
          "[1,7,3,7,5]",
          "[true,true,true]",
          "4 [3,5]",
          "a+b [\"a!\",\"b!\"]",
          "[1.5,2.25]",
          "[0,1,2,3]",
          "6",
          "Cannot set sequence length while holding an element array [9,2,3,0,0]",
          "Attempt to write string value to non-string|null Argument index must be < argument count|"
          "Attempt to write a null string|Null value handle|[]",
          std::to_string(roz.context().getId()),
          "PluginException: boom (in C plugin method f)",
          "PluginException: Caught exception while executing C plugin method g",
          "PluginException: No value set for string return from plug-in call (in C plugin method unsetResult)",
          "PluginException: Attempt to write a null string (in C plugin method nullEntry)",
          "[\"x\",\"y\"]"};
}

// Runs ROZ on the interpreter (false) or as native code (true).
class ZavuvivivuPluginCFromROZTest : public ZavuvivivuPluginCTest, public ::testing::WithParamInterface<bool> {
 protected:
  void TearDown() override { endRun(); }

  // Runs program in a runner that lives until endRun.
  testsupport::RozRunner::Outcome run(const char* program) {
    if (GetParam()) compiled_.emplace();
    roz_.emplace();
    return roz_->run(program);
  }
  testsupport::RozRunner& roz() { return *roz_; }
  // Shuts the runner's instances down, with the values they held.
  void endRun() {
    roz_.reset();
    compiled_.reset();
  }

 private:
  std::optional<testsupport::CompiledRuntime> compiled_;
  std::optional<testsupport::RozRunner> roz_;
};

TEST_P(ZavuvivivuPluginCFromROZTest, EveryKindOfValueTravelsBothWays) {
  library("vqtestcplugin");
  const auto out = run(kUsesC);
  ASSERT_TRUE(out.errors.empty()) << out.errors[0];
  EXPECT_EQ(roz().action("UsesC", "onload")->llvmEntry != nullptr, GetParam());
  EXPECT_EQ(out.printed, usesCPrints(roz()));
  EXPECT_EQ(control().kindAfterClear, 0u) << "a void method gets result kind 0";
  EXPECT_EQ(control().checkedAfterClear, 1) << "and an empty argument list";
}

TEST_P(ZavuvivivuPluginCFromROZTest, ChunksAreDeletedOnceAndCopiedOnceWhenCloned) {
  library("vqtestcplugin");
  library("vqtestcplugin_bare");
  {
    const auto out = run(
        "monitor Chunks {\n"
        "  import \"vqtestcplugin\" as p;\n"
        "  import \"vqtestcplugin_bare\" as q;\n"
        "  action onload() {\n"
        "    chunk c := p.makeChunk(42);\n"
        "    chunk d := c.clone();\n"
        "    print p.chunkValue(c).toString() + \" \" + p.chunkValue(d).toString();\n"
        "    print p.chunkValue(p.clearChunk()).toString() + \" \" + p.chunkValue(chunk()).toString();\n"
        "    print p.sumChunks([c, d, chunk()]).toString();\n"
        "    print p.heldTwice(c, chunk());\n"
        "    print p.madeAndDeleted().toString();\n"
        "    print p.chunkFailure(q.makeChunk(1));\n"
        "  }\n"
        "}\n");
    ASSERT_TRUE(out.errors.empty()) << out.errors[0];
    EXPECT_EQ(out.printed, (std::vector<std::string>{"42 42", "-1 -1", "84", "Chunk is already held by a chunk value",
                                                     "0", "Chunks passed between different plugins"}));
    EXPECT_EQ(control().chunkCopies, 1);
  }
  endRun();
  EXPECT_EQ(control().chunkDeletes, 3) << "c, its clone and the one made and deleted by the plug-in";
  EXPECT_EQ(control("vqtestcplugin_bare").chunkDeletes, 1);
}

TEST_P(ZavuvivivuPluginCFromROZTest, AChunkOfTheOtherInterfaceIsNoChunkOfThisOne) {
  library("vqtestcplugin");
  void* cppLibrary = nullptr;  // stays loaded for the program, as the C libraries do
  vq_free(vq_loadLibraryUTF8(&cppLibrary, VQ_TEST_CPP_PLUGIN));
  void* reset = nullptr;  // its settings: the current interface, its full table
  vq_free(vq_findLibrarySymbol(&reset, cppLibrary, "testcppplugin_reset"));
  ASSERT_NE(reset, nullptr);
  reinterpret_cast<void (*)()>(reset)();
  const auto out = run(
      "monitor Foreign {\n"
      "  import \"vqtestcplugin\" as p;\n"
      "  import \"vqtestcppplugin\" as q;\n"
      "  action onload() {\n"
      "    print p.chunkFailure(q.makeChunk(3));\n"
      "    print p.chunkValue(q.makeChunk(3)).toString();\n"
      "    print p.sumChunks([q.makeChunk(3), p.makeChunk(4)]).toString();\n"
      "  }\n"
      "}\n");
  ASSERT_TRUE(out.errors.empty()) << out.errors[0];
  // In an element array the foreign chunk's entry is null.
  EXPECT_EQ(out.printed,
            (std::vector<std::string>{"Chunk was not created through the C plugin interface", "-1", "4"}));
}

TEST_P(ZavuvivivuPluginCFromROZTest, EventsToAMissingContextAreLoggedAndBadTextsRefused) {
  library("vqtestcplugin");
  const auto out = run(
      "monitor Sends {\n"
      "  import \"vqtestcplugin\" as p;\n"
      "  action onload() {\n"
      "    print p.sendTo(\"Tick(1)\", 987654, 0);\n"
      "    print p.sendTo(\"Tick(1)\", 987654, 987653);\n"
      "    print p.sendFailure(\"not an event\");\n"
      "  }\n"
      "}\n");
  ASSERT_TRUE(out.errors.empty()) << out.errors[0];
  EXPECT_TRUE(logged(out,
      "Plugin attempted to send an event to a nonexistent context; event discarded - could not find contextId 987654"));
  EXPECT_TRUE(logged(out, "Plugin attempted to send an event from a nonexistent context; event discarded"));
  // Missing contexts are no failure of the call; a text that is no event
  // is, with the parser's message.
  EXPECT_EQ(out.printed, (std::vector<std::string>{"none", "none", "Can't find opening bracket"}));
}

INSTANTIATE_TEST_SUITE_P(Runtimes, ZavuvivivuPluginCFromROZTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Native" : "Interpreter";
                         });

}  // namespace
}  // namespace com::veloq::zavuvivivu
