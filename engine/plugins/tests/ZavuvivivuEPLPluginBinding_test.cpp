// The binding of C++-interface plug-in libraries: finding and checking the
// entry points, the method table and the methods it makes, calls of those
// methods, the host services the library calls back (handlers, identity,
// tables, chunks) and what a failed binding leaves behind. The library is
// the hand-written test plug-in of cppplugin/, opened by path.
#include "plugins/ZavuvivivuEPLPluginBinding.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "connectivity/get.h"
#include "connectivity/list_t.h"
#include "connectivity/map_t.h"
#include "connectivity/vq_plugin.h"
#include "cppplugin/TestCppPluginControl.h"
#include "execution/ChannelConfiguration.h"
#include "execution/EventReceiver.h"
#include "engineclient/StringBuffer.h"
#include "execution/ExternalEvent.h"
#include "events/ZavuvivivuEvent.h"
#include "events/EventParser.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "execution/Executor.h"
#include "execution/MThread.h"
#include "logging/LoggingService.h"
#include "execution/MThreadRecoverer.h"
#include "persistence/PersistInterface.h"
#include "plugins/CMPluginMethodNew.h"
#include "plugins/PersistentZavuvivivuChunk.h"
#include "plugins/PluginEventReceiver.h"
#include "plugins/ZavuvivivuChunkType.h"
#include "plugins/ZavuvivivuCppPluginType.h"
#include "runtime/Table.h"
#include "testsupport/BuiltinTypes.h"
#include "testsupport/CompiledRuntime.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/FakeQueue.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/RozRunner.h"
#include "testsupport/SnapshotStore.h"
#include "testsupport/TemporaryPersistence.h"
#include "testsupport/ValueTextHelpers.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuString.h"
#include "vqcommon/vq_library.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu {
namespace {

using com::tarnwell::connectivity10_11_1::data_t;
using com::tarnwell::connectivity10_11_1::list_t;
using com::tarnwell::connectivity10_11_1::map_t;
using logging::LoggingService;
using testsupport::FakePluginType;
using testsupport::LogLineRecorder;
using testsupport::TemporaryPersistence;
using testsupport::thrownBy;

// The opened test library and its settings; opened once per program.
struct Library {
  // vq_loadLibraryUTF8 hands back null on success or an error text that the caller must free with
  // vq_free. ADD_FAILURE records the failure without stopping the program, and the early return
  // then leaves control and reset null.
  explicit Library(const char* path) {
    char* error = vq_loadLibraryUTF8(&handle, path);
    if (error != nullptr) {
      ADD_FAILURE() << error;
      vq_free(error);
      return;
    }
    void* address = nullptr;
    // The lookup writes the symbol's address through its first argument, and what it returns is
    // freed unread. The first symbol is a function returning the control block, so it is called at
    // once and its result kept; the second is kept as a function, to be called before a test.
    vq_free(vq_findLibrarySymbol(&address, handle, "testcppplugin_control"));
    control = reinterpret_cast<TestCppPluginControl* (*)()>(address)();
    vq_free(vq_findLibrarySymbol(&address, handle, "testcppplugin_reset"));
    reset = reinterpret_cast<void (*)()>(address);
  }
  // There is no destructor, so the library stays loaded until the program ends.
  // APluginTypeBindsItsLibraryByName counts on that, because it has the loader find the library by
  // name alone.
  void* handle = nullptr;
  TestCppPluginControl* control = nullptr;
  void (*reset)() = nullptr;
};

// The methods of the library's full table.
constexpr unsigned kMethodCount = 20;

// The library is loaded on the first call and shared by all later ones. The tests therefore look
// at one and the same control block, which is why its counters have to be reset between them.
Library& full() {
  static Library library(VQ_TEST_CPP_PLUGIN);
  return library;
}

// Each test starts with a reset control block and a new plug-in type, but with no binding until it
// calls bind(). The binding is built on type_ and changes it, for instance its methods and its
// persistent callback, so the type has to outlive the binding.
class ZavuvivivuEPLPluginBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NameStore::makingBuiltins = false;
    testsupport::initialiseTypesOnce();
    // The tests compare counters such as releases, instances and flushes with absolute numbers, so
    // counts left by an earlier test would make them fail.
    full().reset();
    control_ = full().control;
    // The plug-in type is created, and in TearDown deleted, with the name store locked. The lock
    // is held to the end of the function.
    NameStore::Locker locked;
    type_ = new FakePluginType("p");
  }
  // The binding goes first: its end clears the persistent callback it set on the type, so the type
  // must still exist then. Where a test has already reset the binding, the reset here does
  // nothing.
  void TearDown() override {
    NameStore::Locker locked;
    binding_.reset();
    delete type_;
  }

  // The new binding is built completely before the assignment destroys the one held before, so on
  // a second call both exist for a moment. When the constructor throws, binding_ keeps its old
  // value. The default library is looked up on each call through full().
  ZavuvivivuEPLPluginBinding* bind(void* library = full().handle) {
    NameStore::Locker locked;
    binding_ = std::make_unique<ZavuvivivuEPLPluginBinding>(type_, library, "p");
    return binding_.get();
  }
  // The message of what binding throws; "" when it binds.
  std::string bindingFailure(void* library = full().handle) {
    return thrownBy([&] { bind(library); }).message;
  }

  // The result is null when the routine found is not a CMPluginMethodNew, so callers check it
  // before use.
  CMPluginMethodNew* method(const char* name) {
    return dynamic_cast<CMPluginMethodNew*>(type_->getRoutine(name));
  }
  // Runs the method directly, with a null first argument in place of a calling monitor instance.
  // The values are passed as a plain array and the result is the second half of the returned pair.
  // A missing method fails the test by name and yields a default value, so the caller can go on;
  // what the method throws passes through, for thrownBy to catch.
  ZavuvivivuValue call(const char* name, std::vector<ZavuvivivuValue> args) {
    CMPluginMethodNew* m = method(name);
    EXPECT_NE(m, nullptr) << name;
    return m == nullptr ? ZavuvivivuValue() : m->methodImplementation(nullptr, args.data()).second;
  }
  // The binding's own address is the opaque host pointer that the vq_ functions take. It is null
  // before bind() and after binding_.reset(), and different for a later binding, so ask for it
  // again rather than keeping it.
  void* host() { return binding_.get(); }

  TestCppPluginControl* control_ = nullptr;
  FakePluginType* type_ = nullptr;
  std::unique_ptr<ZavuvivivuEPLPluginBinding> binding_;
};

// --- binding ---

TEST_F(ZavuvivivuEPLPluginBindingTest, BindsTheMethodsInTableOrderAndCreatesTheInstance) {
  // The recorder has to exist before bind(), because the line checked below is logged while
  // binding.
  LogLineRecorder log(LoggingService::INFO);
  bind();
  // The host pointer the plug-in was given is the binding itself. The instance the plug-in creates
  // is, by default, its control block, so getInstance() can be compared with control_;
  // AChunkGoesToNoOtherPlugin sets instanceToCreate to get a different one.
  EXPECT_EQ(control_->host, host());
  EXPECT_EQ(control_->instances, 1);
  EXPECT_EQ(binding_->getInstance(), control_);
  ASSERT_EQ(type_->numMethods(), kMethodCount);
  EXPECT_EQ(type_->getMethod(0)->getName(), "inc");
  EXPECT_EQ(type_->getMethod(15)->getName(), "sendToContext");
  EXPECT_TRUE(method("contextId")->isBlocking());
  // The two methods differ in this flag, and BorrowedStringsReachThePluginAsTheirOwnKind shows its
  // effect: the same string arrives as trw_string in one and as trw_borrowed_string in the other.
  EXPECT_FALSE(method("kindOf")->borrowsStrings());
  EXPECT_TRUE(method("kindOfBorrowed")->borrowsStrings());
  EXPECT_TRUE(method("inc")->pluginCall);
  EXPECT_TRUE(log.has("Plugin library p (C++ API 0x4) loaded OK"));
  binding_.reset();
  EXPECT_EQ(control_->instances, 0);
}

// One version below 4 and two above it. 26 shows that the number is printed in upper-case
// hexadecimal without padding, 0x1A. 0x100000004 has 4 in its low 32 bits, so a comparison cut
// down to 32 bits would take it for version 4.
TEST_F(ZavuvivivuEPLPluginBindingTest, OnlyVersionFourBinds) {
  const std::pair<uint64_t, const char*> cases[] = {
      {3, "Mismatched plugin API versions (expecting 0x4 but plugin was compiled with 0x3)"},
      {26, "Mismatched plugin API versions (expecting 0x4 but plugin was compiled with 0x1A)"},
      {0x100000004ull, "Mismatched plugin API versions (expecting 0x4 but plugin was compiled with 0x100000004)"},
  };
  for (const auto& [version, message] : cases) {
    control_->version = version;
    EXPECT_EQ(bindingFailure(), message);
    EXPECT_EQ(control_->host, nullptr) << "initialize must not run";
  }
}

// Whatever step fails, the type must end with no methods at all, not with those handled before the
// failure. Since type_ is shared by the cases, a method left behind by one would also show up in
// the next.
TEST_F(ZavuvivivuEPLPluginBindingTest, TableFailuresAreReportedWithoutNames) {
  const std::pair<int, const char*> cases[] = {
      {kNoTable, "Failure to get method data from plugin"},
      {kThenInvalid, "Invalid signature: integer"},
  };
  for (const auto& [table, message] : cases) {
    full().reset();
    control_->table = table;
    EXPECT_EQ(bindingFailure(), message);
    EXPECT_EQ(type_->numMethods(), 0u);
  }
  // After the reset the table is the full one again, so this binding gets past the table and fails
  // on creating the instance. Even then no method may remain on the type.
  full().reset();
  control_->failCreate = true;
  EXPECT_EQ(bindingFailure(), "Failure to construct plugin instance");
  EXPECT_EQ(type_->numMethods(), 0u);
}

// A record without a wrapper ends the table. As the first record it makes an empty table, which is
// accepted: nothing is thrown and the instance is still created.
TEST_F(ZavuvivivuEPLPluginBindingTest, AFirstRecordWithoutWrapperBindsNoMethods) {
  control_->table = kEndsAtOnce;
  bind();
  EXPECT_EQ(type_->numMethods(), 0u);
  EXPECT_EQ(control_->instances, 1);
}

TEST_F(ZavuvivivuEPLPluginBindingTest, AMissingEntryPointIsLoggedWithTheLoadersText) {
  // This is a second library with its own control block, so it needs its own reset; control_ still
  // refers to the first library. Being static, it is loaded once even if the test is repeated.
  static Library noCreate(VQ_TEST_CPP_PLUGIN_NOCREATE);
  noCreate.reset();
  LogLineRecorder log(LoggingService::ERROR);
  EXPECT_EQ(bindingFailure(noCreate.handle), "Couldn't find plugin create function for plugin");
  const auto lines = log.linesAt(LoggingService::ERROR);
  ASSERT_EQ(lines.size(), 1u);
  // The exception says just "for plugin", while the logged line adds the plug-in's name and the
  // loader's text. That text depends on the platform, so the check covers the start of the line:
  // rfind with position 0 returns 0 exactly when the line begins with the prefix.
  EXPECT_EQ(lines[0].rfind("Couldn't find plugin create function for plugin p: ", 0), 0u) << lines[0];
}

TEST_F(ZavuvivivuEPLPluginBindingTest, AFailedBindingReleasesWhatInitializeRegistered) {
  // Left registered, the handlers would point at the destroyed binding; an
  // event handler's receiver would deliver to it.
  for (int table : {kThenInvalid, kNoTable}) {
    full().reset();
    control_->table = table;
    control_->registerDuringInit = true;
    EXPECT_NE(bindingFailure(), "");
    // The counter was reset to 0 at the top of this pass, so 4 is the number of releases caused by
    // this one failed binding.
    EXPECT_EQ(control_->releases, 4) << table;
    EXPECT_EQ(type_->numMethods(), 0u);
    // The handlers registered in initialize are looked for in each place they could linger: the
    // subscribers of the channel, the type's persistent callback, and the thread-ended handlers,
    // which are run here to show that none of them still reaches the plug-in.
    ChannelConfiguration::QueueSet subscribed;  // the event handler's receiver went too
    ChannelConfiguration::getQueuesForChannel("testcppplugin.init", subscribed, "test",
                                              ChannelConfiguration::INPUT_AND_SEND);
    EXPECT_TRUE(subscribed.empty());
    EXPECT_EQ(type_->getPersistentCallback(), nullptr);
    ZavuvivivuEPLPluginBinding::threadEndedCallbacks();
    EXPECT_EQ(control_->threadEnds, 0);
  }
}

// --- method calls ---

TEST_F(ZavuvivivuEPLPluginBindingTest, ValuesConvertBothWays) {
  bind();
  EXPECT_EQ(call("inc", {ZavuvivivuValue::fromInt(41)}).i, 42);
  // A method without return type returns nothing, whatever the plug-in left.
  EXPECT_EQ(call("nothing", {}).i, 0);
}

TEST_F(ZavuvivivuEPLPluginBindingTest, BorrowedStringsReachThePluginAsTheirOwnKind) {
  bind();
  ZavuvivivuString* text = ZavuvivivuString::create("text", ZavuvivivuObjectBase::nullArgs, false);
  EXPECT_EQ(call("kindOf", {ZavuvivivuValue::fromObject(text)}).i, trw_string);
  EXPECT_EQ(call("kindOfBorrowed", {ZavuvivivuValue::fromObject(text)}).i, trw_borrowed_string);
  // The same string object is passed in both positions, so the result is 4 + 4 = 8.
  EXPECT_EQ(call("lengthsBorrowed", {ZavuvivivuValue::fromObject(text), ZavuvivivuValue::fromObject(text)}).i, 8);
  // The calls left the test's own reference in place, so it is given up here, after the last of
  // them.
  ZavuvivivuString::release(text);
}

TEST_F(ZavuvivivuEPLPluginBindingTest, UpToTenArgumentsTravelInTheFrameMoreInAnExactList) {
  bind();
  // Each method returns the capacity of the list its arguments arrived in. For 3 and for 10 values
  // that is 10, the fixed size in the frame. For 11 it is whatever trw_allocate_vector(11) yields;
  // the test asks the allocator by wrapping such a vector in a temporary list_t, so no size class
  // is written down here.
  const std::pair<const char*, unsigned> cases[] = {{"capacity3", 3}, {"capacity10", 10}, {"capacity11", 11}};
  // Beyond the frame, one table from the data model's allocator for all 11
  // (its size classes round 11 up), never grown by doubling.
  const long expected[] = {10, 10, static_cast<long>(list_t(trw_allocate_vector(11)).capacity())};
  for (unsigned c = 0; c < 3; ++c) {
    std::vector<ZavuvivivuValue> args(cases[c].second, ZavuvivivuValue::fromInt(1));
    EXPECT_EQ(call(cases[c].first, args).i, expected[c]) << cases[c].first;
  }
}

TEST_F(ZavuvivivuEPLPluginBindingTest, FailuresBecomePluginExceptions) {
  bind();
  ZavuvivivuString* text = ZavuvivivuString::create("x", ZavuvivivuObjectBase::nullArgs, false);
  // The message "bad" gets the method's name appended, " (in plugin method f)". The failure of the
  // method "empty" below keeps its message as it is, so the suffix must not be expected of every
  // failure.
  const auto failed = thrownBy([&] { call("f", {ZavuvivivuValue::fromObject(text)}); });
  EXPECT_EQ(failed.message, "bad (in plugin method f)");
  EXPECT_EQ(failed.type, "PluginException");
  ZavuvivivuString::release(text);
  EXPECT_EQ(thrownBy([&] { call("empty", {}); }).message, "Get from empty");
}

TEST_F(ZavuvivivuEPLPluginBindingTest, TheCallScopeLastsForTheCallOnly) {
  bind();
  // Inside the call the plug-in sees context id 0. The three checks after it run outside any call,
  // where no scope is published, and the host functions answer 0 and false instead of failing.
  EXPECT_EQ(call("contextId", {}).i, 0);  // no monitor instance: no context
  EXPECT_EQ(ZavuvivivuEPLPluginBinding::currentScope(), nullptr);
  EXPECT_EQ(vq_get_contextid(host()), 0u);
  EXPECT_FALSE(vq_persistence_ispersistentmonitor(host()));
}

// --- thread, flush and persistence handlers ---

TEST_F(ZavuvivivuEPLPluginBindingTest, OneHandlerOfEachKindPerBindingASecondIsReleasedAtOnce) {
  bind();
  using Register = bool (*)(void* host, TestCppPluginControl* c);
  // The lambdas capture nothing, so they convert to plain function pointers and fit in one table.
  // All of them pass the control block as the handler's data, so every release is counted in the
  // same place.
  const std::pair<const char*, Register> kinds[] = {
      {"thread",
       [](void* h, TestCppPluginControl* c) {
         return vq_register_plugin_threadhandler(h, c, c->threadEnded, c->release);
       }},
      {"flush",
       [](void* h, TestCppPluginControl* c) {
         return vq_register_plugin_flushhandler(h, c, c->flush, c->release);
       }},
      {"persistence",
       [](void* h, TestCppPluginControl* c) {
         return vq_register_plugin_persistentcallbacks(h, c, c->persistState, nullptr, c->release);
       }},
  };
  for (const auto& [kind, registerOne] : kinds) {
    const int before = control_->releases;
    EXPECT_TRUE(registerOne(host(), control_)) << kind;
    // A refused registration still releases the data that came with it, so the plug-in must not
    // use or free that data after a false result. Each kind adds one release here, 3 in all.
    EXPECT_FALSE(registerOne(host(), control_)) << kind;
    EXPECT_EQ(control_->releases, before + 1) << kind;
  }
  EXPECT_EQ(type_->getPersistentCallback(), binding_.get());
  EXPECT_FALSE(type_->offersOwnPersistableObject());
  // The binding can be found from the instance pointer alone for as long as it exists. Once it is
  // destroyed the same lookup gives null, as the last line of the test checks.
  EXPECT_EQ(ZavuvivivuEPLPluginBinding::bindingOfInstance(control_), binding_.get());

  // What the engine does when one of its threads ends and when it flushes.
  SchedulableQueue::threadEnded();
  // Handlers are called through the engine's general entry points and not through the binding,
  // which shows that registration made them known to the whole engine.
  map_t options;
  options[data_t("flushing")] = data_t(true);
  ZavuvivivuPluginType::flushCallbacks(options);
  EXPECT_EQ(control_->threadEnds, 1);
  EXPECT_EQ(control_->flushes, 1);

  binding_.reset();  // each handler released once more
  // The 3 releases of the refused second handlers plus 3 for the accepted ones make 6.
  EXPECT_EQ(control_->releases, 6);
  EXPECT_EQ(type_->getPersistentCallback(), nullptr);
  EXPECT_EQ(ZavuvivivuEPLPluginBinding::bindingOfInstance(control_), nullptr);
}

// A release that registers another handler, as a plug-in may.
void registerFromRelease(void* data) {
  auto* c = static_cast<TestCppPluginControl*>(data);
  ++c->releases;
  vq_register_plugin_flushhandler(c->host, c, c->flush, c->release);
}

// A deadlock cannot be detected from inside, so this runs in a child process that alarm(30) ends
// if it hangs. The second thread handler is refused and its release runs at once, making releases
// 1 and adding a flush handler; flushCallbacks then calls that one, making flushes 1. _Exit leaves
// without destructors, so no later release disturbs the count.
TEST_F(ZavuvivivuEPLPluginBindingTest, AReleaseMayRegisterHandlers) {
  // Run under the registries' lock, the release would wait for itself.
  EXPECT_EXIT(
      {
        alarm(30);
        bind();
        vq_register_plugin_threadhandler(host(), control_, control_->threadEnded, control_->release);
        vq_register_plugin_threadhandler(host(), control_, control_->threadEnded, &registerFromRelease);
        ZavuvivivuEPLPluginBinding::flushCallbacks(map_t());
        std::_Exit(control_->releases == 1 && control_->flushes == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ZavuvivivuEPLPluginBindingTest, PersistHandsOverTheChunkSetsInOrderAndEmptiesThem) {
  TemporaryPersistence store;
  bind();
  // The two null arguments mean that this handler gives no chunk ids and wants no release.
  ASSERT_TRUE(vq_register_plugin_persistentcallbacks(host(), control_, control_->persistState, nullptr, nullptr));
  // The addresses are made up and serve as plain values, chosen out of order to show the sorting.
  // Creating 0x30 and dirtying 0x10 puts both in the dirty set. 0x20 is added and then taken out
  // again when its chunk is deleted under id 9. The plug-in is handed 0x10, 0x30 as dirty and 4, 9
  // as deleted.
  auto* a = reinterpret_cast<void*>(0x30), *b = reinterpret_cast<void*>(0x10), *c = reinterpret_cast<void*>(0x20);
  EXPECT_TRUE(vq_persistence_chunk_created(host(), 1, a));
  EXPECT_TRUE(vq_persistence_chunk_dirty(host(), b));
  EXPECT_TRUE(vq_persistence_chunk_created(host(), 3, c));
  EXPECT_TRUE(vq_persistence_chunk_deleted(host(), 9, c));
  // A deletion may come without an address: the id is recorded and the dirty set stays as it is.
  EXPECT_TRUE(vq_persistence_chunk_deleted(host(), 4, nullptr));
  type_->persist();
  EXPECT_EQ(control_->persists, 1);
  ASSERT_EQ(control_->dirtyCount, 2);
  EXPECT_EQ(control_->dirty[0], 0x10u);
  EXPECT_EQ(control_->dirty[1], 0x30u);
  ASSERT_EQ(control_->deletedCount, 2);
  EXPECT_EQ(control_->deleted[0], 4u);
  EXPECT_EQ(control_->deleted[1], 9u);

  // A handler that returns false makes persist() throw. The handler was still called, and its
  // empty dirty set shows that the sets are not handed over twice.
  control_->persistResult = false;
  EXPECT_EQ(thrownBy([&] { type_->persist(); }).message, "Error calling persistStateFunction in plugin");
  EXPECT_EQ(control_->dirtyCount, 0);  // emptied by the first
}

// Without persistence the three chunk calls still report true, so a plug-in can make them
// regardless of how the engine was started. Nothing is collected, and the handler gets empty sets.
TEST_F(ZavuvivivuEPLPluginBindingTest, ChunkSetsAreKeptOnlyWithPersistence) {
  TemporaryPersistence store(false);
  bind();
  ASSERT_TRUE(vq_register_plugin_persistentcallbacks(host(), control_, control_->persistState, nullptr, nullptr));
  EXPECT_TRUE(vq_persistence_chunk_created(host(), 1, reinterpret_cast<void*>(0x30)));
  EXPECT_TRUE(vq_persistence_chunk_dirty(host(), reinterpret_cast<void*>(0x10)));
  EXPECT_TRUE(vq_persistence_chunk_deleted(host(), 4, nullptr));
  binding_->persist();
  EXPECT_EQ(control_->dirtyCount, 0);
  EXPECT_EQ(control_->deletedCount, 0);
}

TEST_F(ZavuvivivuEPLPluginBindingTest, ChunksAreRecoveredOnlyWhileTheEngineRecovers) {
  TemporaryPersistence store;
  bind();
  struct Case {
    int phase;
    bool kept;
  } cases[] = {
      {persistence::PersistInterface::RUNNING, false},
      {persistence::PersistInterface::RECOVERING, true},
      {persistence::PersistInterface::FINISHING_RECOVERY, true},
      {persistence::PersistInterface::QUIESCING, true},
  };
  // Every phase uses an id of its own, 101 to 104, so a chunk kept in one phase cannot make the
  // next registration a duplicate.
  uint64_t id = 100;
  for (const Case& c : cases) {
    store->setState(c.phase);
    ZavuvivivuEPLPlugin::custom_t<int> chunk(new int(7));
    // release() makes chunk give up its value, so from here until the call below holder is the
    // sole handle to the integer.
    trw_underlying_custom_t holder = chunk.release();
    EXPECT_TRUE(vq_persistence_chunk_recovered(host(), ++id, holder));
    auto taken = ZavuvivivuEPLPluginBinding::recoverChunk(id);
    EXPECT_EQ(taken.has_value(), c.kept) << c.phase;
    // The host returned true in every phase, but outside recovery it did not take the chunk. The
    // caller then still owns it, and wrapping the holder in a custom_t frees it at the end of the
    // statement. Doing this after a successful take would free it twice.
    if (!taken) ZavuvivivuEPLPlugin::custom_t<int> stillTheCallers(holder);
  }
  store->setState(persistence::PersistInterface::RECOVERING);
  ZavuvivivuEPLPlugin::custom_t<int> first(new int(1)), second(new int(2));
  trw_underlying_custom_t firstHolder = first.release(), secondHolder = second.release();
  // The address is noted before the holder is handed over, because the refused chunk may be gone
  // afterwards. It is used for comparison and not dereferenced.
  const auto secondChunk = reinterpret_cast<uint64_t>(secondHolder.holder->object);
  EXPECT_TRUE(vq_persistence_chunk_recovered(host(), 500, firstHolder));
  // "Already recovered a chunk with this object ID": reported as false,
  // and the refused chunk, released with its holder, is not among those
  // the next snapshot hands the plug-in.
  EXPECT_FALSE(vq_persistence_chunk_recovered(host(), 500, secondHolder));
  ASSERT_TRUE(vq_register_plugin_persistentcallbacks(host(), control_, control_->persistState, nullptr, nullptr));
  binding_->persist();
  // The handler was registered after the chunks were recovered and is still given at least one:
  // recovered chunks count as dirty for the next snapshot. The loop looks at no more than the
  // first 8 recorded addresses, even if dirtyCount is larger.
  EXPECT_GT(control_->dirtyCount, 0);
  for (int i = 0; i < control_->dirtyCount && i < 8; ++i) EXPECT_NE(control_->dirty[i], secondChunk) << i;
  // Ending recovery drops the chunks that nobody took. The state is still RECOVERING here, so it
  // is this call and not a change of phase that makes id 500 unknown.
  ZavuvivivuEPLPluginBinding::finishRecovery();
  EXPECT_FALSE(ZavuvivivuEPLPluginBinding::recoverChunk(500).has_value());
  store->setState(persistence::PersistInterface::RUNNING);
}

// --- persistent custom chunks ---

// The plug-in's chunk ids: the held integer; a negative one is a failure.
bool chunkIdOfInteger(void*, trw_underlying_custom_t holder, uint64_t* id) {
  // The holder is lent for the call, so it is read without wrapping it in a custom_t, which would
  // free the value. The sign is checked before the conversion, since -1 as an unsigned 64-bit
  // number would be a huge but valid-looking id.
  const int value = *static_cast<int*>(holder.holder->object);
  if (value < 0) return false;
  *id = static_cast<uint64_t>(value);
  return true;
}

// The chunk table opened on a store of the test's own; both go at its end.
class ChunkTable {
 public:
  // The order matters at both ends. The store member is constructed before this body runs, so the
  // schema is opened on it. The destructor body runs before the members go, so the table, which
  // hangs on the shared chunk type, is dropped while its store still exists.
  ChunkTable() { ZavuvivivuChunkType::get()->initPersistenceSchema(); }
  ~ChunkTable() { ZavuvivivuChunkType::get()->table.reset(); }
  testsupport::SnapshotStore store;

  // "chunkId" of the row of object id; -1 when there is none.
  int64_t chunkIdOf(uint64_t objectId) {
    // Each row carries the object id in its second column, read as unsigned, and the chunk id in
    // its third, read as signed. No chunk id expected by these tests is negative, so -1 is free to
    // mean that no row was found.
    for (auto& row : store.rows("+chunks")) {
      if (row[1].u == objectId) return row[2].i;
    }
    return -1;
  }
};

// Builds a chunk as if the plug-in had returned it to owner. The chunk takes over the integer
// through made.release(). The instance tells which plug-in the chunk belongs to and so whose id
// function a snapshot asks.
CustomChunk* customChunk(MThread* owner, ZavuvivivuPluginType* type, const void* instance, int value) {
  ZavuvivivuEPLPlugin::custom_t<int> made(new int(value));
  return ZavuvivivuChunkType::makeCustom(MThread::getCorrObjConsArgs(owner), type, instance, made.release());
}

TEST_F(ZavuvivivuEPLPluginBindingTest, PersistentCustomChunksStoreTheIdTheirPluginGives) {
  // The held value 42 is stored as id 42. The value -1 makes the id function fail, and the
  // snapshot with it. A handler without an id function is no failure and stores id 0. With no
  // handler at all, the snapshot refuses the chunk.
  struct Case {
    const char* name;
    vq_chunk_id_t chunkId;  // null: the handler has no id function
    bool registerHandler;
    int value;
    int64_t stored;         // -1: the snapshot fails
    const char* failure;
  } cases[] = {
      {"id from the plug-in", &chunkIdOfInteger, true, 42, 42, ""},
      {"plug-in reports failure", &chunkIdOfInteger, true, -1, -1, "Exception getting ID for chunk"},
      {"handler without id function", nullptr, true, 42, 0, ""},
      {"no persistence handler", nullptr, false, 42, -1, "Persistent chunk's owner is not persistent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChunkTable table;
    // Each case gets a new binding. A handler registered by the case before would otherwise still
    // be there, and the last case needs a binding without one.
    bind();
    if (c.registerHandler) {
      ASSERT_TRUE(vq_register_plugin_persistentcallbacks(host(), control_, control_->persistState, c.chunkId, nullptr));
    }
    MThread owner{nullptr, nullptr, true};
    // The ids come from the engine's counter, so the owner's id does not clash with those given to
    // chunks.
    owner.setObjId(Context::nextObjId.fetch_add(1));
    auto* chunk = dynamic_cast<PersistentCustomChunk*>(customChunk(&owner, type_, binding_->getInstance(), c.value));
    ASSERT_NE(chunk, nullptr);
    // thrownBy yields an empty message when nothing was thrown, so a successful snapshot compares
    // equal to the "" in the table. The stored id is checked for the successful cases.
    const std::string failure = thrownBy([&] { table.store.snapshot({&owner}); }).message;
    EXPECT_EQ(failure, c.failure);
    if (c.stored >= 0) {
      EXPECT_EQ(table.chunkIdOf(chunk->getObjId()), c.stored);
    }
  }
}

TEST_F(ZavuvivivuEPLPluginBindingTest, RecoveredCustomChunksGoBackToTheirPlugin) {
  ChunkTable table;
  bind();
  ASSERT_TRUE(vq_register_plugin_persistentcallbacks(host(), control_, control_->persistState, &chunkIdOfInteger,
                                                     nullptr));
  MThread owner{nullptr, nullptr, true};
  owner.setObjId(Context::nextObjId.fetch_add(1));
  // The object ids are kept because the recovered chunks are new objects, and they are found in
  // the recoverer under these ids.
  const uint64_t kept = dynamic_cast<PersistentCustomChunk*>(customChunk(&owner, type_, binding_->getInstance(), 610))
                            ->getObjId();
  const uint64_t forgotten =
      dynamic_cast<PersistentCustomChunk*>(customChunk(&owner, type_, binding_->getInstance(), 611))->getObjId();
  // This writes two rows, with the chunk ids 610 and 611 that chunkIdOfInteger reads from the held
  // integers.
  table.store.snapshot({&owner});

  // After the restart the plug-in recovered both values, but 611 is taken
  // back by someone else before the rows are read again.
  table.store->setState(persistence::PersistInterface::RECOVERING);
  // The plug-in hands over newly made integers under the same chunk ids. The state must already be
  // RECOVERING, or the calls would return true without keeping anything.
  for (int value : {610, 611}) {
    ZavuvivivuEPLPlugin::custom_t<int> rebuilt(new int(value));
    trw_underlying_custom_t holder = rebuilt.release();
    ASSERT_TRUE(vq_persistence_chunk_recovered(host(), static_cast<unsigned long>(value), holder));
  }
  // A second instance stands in for the owner after the restart. It has the same object id and is
  // entered in the recoverer under it, so the rows that name the old owner are attached to this
  // one.
  MThread recovered{nullptr, nullptr, true};
  recovered.setObjId(owner.getObjId());
  MThreadRecoverer recoverer;
  recoverer.addInstance(owner.getObjId(), &recovered);
  ZavuvivivuChunkType::get()->recoverObjectsImpl(recoverer);
  // Recovery has two steps: recoverObjectsImpl reads the rows, and phase2Objects fetches the
  // payloads. Taking 611 between them is enough to leave its chunk empty, which shows that
  // payloads are fetched in the second step. The value taken here is dropped at the end of the
  // statement.
  ASSERT_TRUE(ZavuvivivuEPLPluginBinding::recoverChunk(611).has_value());
  recoverer.phase2Objects();
  table.store->setState(persistence::PersistInterface::RUNNING);

  auto* back = dynamic_cast<PersistentCustomChunk*>(recoverer.find(kept));
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->isSet());
  EXPECT_EQ(back->getOwnerInstance(), binding_->getInstance());
  EXPECT_EQ(back->getPluginType(), type_);
  EXPECT_EQ(*static_cast<int*>(back->getCustom().holder->object), 610);
  // Taken back, the id stays without its value until recovery ends: a
  // second take finds the plug-in but nothing to hold, and the plug-in
  // cannot register another chunk under the id.
  EXPECT_TRUE(ZavuvivivuEPLPluginBinding::hasRecoveredChunk(610));
  auto again = ZavuvivivuEPLPluginBinding::recoverChunk(610);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->first, binding_.get());
  EXPECT_EQ(again->second.get(), nullptr);
  // The state goes back to RECOVERING for this one call. While RUNNING, the host would answer true
  // without looking at the id, and the refusal of the duplicate would not show.
  table.store->setState(persistence::PersistInterface::RECOVERING);
  ZavuvivivuEPLPlugin::custom_t<int> duplicate(new int(610));
  trw_underlying_custom_t duplicateHolder = duplicate.release();
  EXPECT_FALSE(vq_persistence_chunk_recovered(host(), 610, duplicateHolder));
  table.store->setState(persistence::PersistInterface::RUNNING);
  ZavuvivivuEPLPluginBinding::finishRecovery();
  EXPECT_FALSE(ZavuvivivuEPLPluginBinding::hasRecoveredChunk(610));

  // A value whose payload did not come back is empty, has no owner, and
  // still writes its row.
  auto* empty = dynamic_cast<PersistentCustomChunk*>(recoverer.find(forgotten));
  ASSERT_NE(empty, nullptr);
  EXPECT_FALSE(empty->isSet());
  EXPECT_EQ(empty->getPluginType(), nullptr);
  EXPECT_EQ(empty->getOwnerInstance(), nullptr);
  // persistImpl() is called directly so that the chunk is written by a snapshot that lists no
  // instances. Its row held chunk id 611 from the first snapshot; with no plug-in left to ask it
  // now holds 0, so the row was really written again.
  empty->persistImpl();
  table.store.snapshot({});
  EXPECT_EQ(table.chunkIdOf(forgotten), 0);
}

// --- identity and ids ---

TEST_F(ZavuvivivuEPLPluginBindingTest, UniqueIdsComeFromTheEngineCounter) {
  bind();
  // The exact step of 1 can be expected because nothing else draws an id between the two calls.
  const uint64_t first = vq_persistence_getunique(host());
  EXPECT_EQ(vq_persistence_getunique(host()), first + 1);
  EXPECT_EQ(vq_get_zavuvivivu_internal(host()), ZavuvivivuImplementation::getImpl());
}

TEST_F(ZavuvivivuEPLPluginBindingTest, IdsAndHandlersServeManyThreadsAtOnce) {
  bind();
  constexpr int kThreads = 4, kIds = 2000;
  // Each thread writes to its own vector, so no lock is needed. The vectors are read after all
  // threads have been joined.
  std::vector<std::vector<uint64_t>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kIds; ++i) {
        drawn[t].push_back(vq_persistence_getunique(host()));
        SchedulableQueue::threadEnded();  // as engine threads end meanwhile
      }
    });
  }
  // Registered while the threads run the thread-ended handlers.
  EXPECT_TRUE(vq_register_plugin_threadhandler(host(), control_, control_->threadEnded, control_->release));
  for (std::thread& thread : threads) thread.join();
  // A set drops duplicates, so an id handed out twice would leave fewer than 4 * 2000 = 8000
  // entries.
  std::set<uint64_t> unique;
  for (const auto& ids : drawn) unique.insert(ids.begin(), ids.end());
  EXPECT_EQ(unique.size(), static_cast<size_t>(kThreads * kIds));
}

// --- tables ---

list_t strings(std::vector<const char*> texts) {
  list_t list;
  for (const char* text : texts) list.push_back(data_t(text));
  return list;
}

struct Visited {
  std::vector<uint64_t> ids;
  std::vector<std::string> firsts;
  std::vector<long> seconds;
};

bool visit(const void* data, uint64_t rowId, trw_underlying_vector_t values) {
  auto* visited = static_cast<Visited*>(const_cast<void*>(data));
  // Wrapping the values in a list_t gives access to the elements but would also free them on
  // leaving. The row.release() below prevents that, so it must stay on the way out. The string is
  // copied into visited first and does not depend on the row afterwards.
  list_t row(values);
  visited->ids.push_back(rowId);
  visited->firsts.push_back(com::tarnwell::connectivity10_11_1::get<std::string>(row[0]));
  visited->seconds.push_back(com::tarnwell::connectivity10_11_1::get<long>(row[1]));
  row.release();  // lent for the call
  return true;
}

TEST_F(ZavuvivivuEPLPluginBindingTest, TablesKeepRowsAcrossSnapshots) {
  TemporaryPersistence store;
  bind();
  void* table = nullptr;
  // Three column names are given with two types. The table still opens, and a row of two values is
  // enough for it.
  ASSERT_TRUE(vq_persistence_opentable(host(), "t", strings({"s", "i", "extra"}).release(),
                                       strings({"String", "Integer"}).release(), &table));
  ASSERT_NE(table, nullptr);
  list_t row;
  row.push_back(data_t("one"));
  row.push_back(data_t(1L));
  EXPECT_TRUE(vq_persistence_updaterow(host(), table, 7, row.release()));
  // A changed row is not visible to a visit until a snapshot has been committed, so the first
  // visit finds nothing and the second one finds row 7. Each visit fills a record of its own,
  // because visit() appends.
  Visited before;
  EXPECT_TRUE(vq_persistence_visitallrows(host(), table, &before, &visit));
  EXPECT_TRUE(before.ids.empty());
  store.snapshotAndCommit();
  Visited after;
  EXPECT_TRUE(vq_persistence_visitallrows(host(), table, &after, &visit));
  EXPECT_EQ(after.ids, std::vector<uint64_t>{7});
  EXPECT_EQ(after.firsts, std::vector<std::string>{"one"});
  EXPECT_EQ(after.seconds, std::vector<long>{1});
  // The removal is checked in the same way, by a visit after the next committed snapshot.
  EXPECT_TRUE(vq_persistence_removerow(host(), table, 7));
  store.snapshotAndCommit();
  Visited removed;
  EXPECT_TRUE(vq_persistence_visitallrows(host(), table, &removed, &visit));
  EXPECT_TRUE(removed.ids.empty());
}

TEST_F(ZavuvivivuEPLPluginBindingTest, ARestartedPluginFindsItsRowsChunksAndOnlyItsNewHandlers) {
  TemporaryPersistence store;
  // Both lambdas call host() when they run, not when they are made, so the same lambdas serve the
  // first binding and the one after the restart.
  auto registerAll = [&] {
    EXPECT_TRUE(vq_register_plugin_threadhandler(host(), control_, control_->threadEnded, control_->release));
    EXPECT_TRUE(vq_register_plugin_flushhandler(host(), control_, control_->flush, control_->release));
    EXPECT_TRUE(
        vq_register_plugin_persistentcallbacks(host(), control_, control_->persistState, nullptr, control_->release));
  };
  // The table is found again by its name, so the second call, on the reopened store, gives access
  // to the rows written through the first one.
  auto openT = [&] {
    void* table = nullptr;
    EXPECT_TRUE(vq_persistence_opentable(host(), "t", strings({"s", "i"}).release(),
                                         strings({"String", "Integer"}).release(), &table));
    return table;
  };
  bind();
  registerAll();
  list_t row;
  row.push_back(data_t("kept"));
  row.push_back(data_t(5L));
  EXPECT_TRUE(vq_persistence_updaterow(host(), openT(), 21, row.release()));
  auto* chunk = reinterpret_cast<void*>(0x40);
  EXPECT_TRUE(vq_persistence_chunk_created(host(), 31, chunk));
  type_->persist();  // the snapshot's plug-in step, then its commit
  store.snapshotAndCommit();
  ASSERT_EQ(control_->dirtyCount, 1);
  EXPECT_EQ(control_->dirty[0], 0x40u);

  // The engine stops: the binding goes with its handlers; then it starts
  // again on the same store.
  binding_.reset();
  // One release for each of the thread, flush and persistence handlers that registerAll added.
  EXPECT_EQ(control_->releases, 3);
  store.reopen();
  // The phase is set before the plug-in is bound again, because a chunk handed back outside
  // recovery would not be kept.
  store->setState(persistence::PersistInterface::RECOVERING);
  {
    NameStore::Locker locked;
    binding_ = std::make_unique<ZavuvivivuEPLPluginBinding>(type_, full().handle, "p");
  }
  registerAll();
  Visited rows;
  EXPECT_TRUE(vq_persistence_visitallrows(host(), openT(), &rows, &visit));
  EXPECT_EQ(rows.ids, std::vector<uint64_t>{21});
  EXPECT_EQ(rows.firsts, std::vector<std::string>{"kept"});
  EXPECT_EQ(rows.seconds, std::vector<long>{5});
  // The plug-in hands back the chunk it recovered; the chunk value finds
  // it by its id while recovery lasts.
  ZavuvivivuEPLPlugin::custom_t<int> recovered(new int(31));
  EXPECT_TRUE(vq_persistence_chunk_recovered(host(), 31, recovered.release()));
  auto taken = ZavuvivivuEPLPluginBinding::recoverChunk(31);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->first, binding_.get());
  ZavuvivivuEPLPluginBinding::finishRecovery();
  store->setState(persistence::PersistInterface::RUNNING);

  // The counters are read first, so the checks below measure one call. A handler left over from
  // the first binding would add a second count and give +2.
  const int threadEnds = control_->threadEnds, flushes = control_->flushes;
  SchedulableQueue::threadEnded();
  ZavuvivivuPluginType::flushCallbacks(map_t());
  EXPECT_EQ(control_->threadEnds, threadEnds + 1) << "the first binding's handlers are gone";
  EXPECT_EQ(control_->flushes, flushes + 1);
}

TEST_F(ZavuvivivuEPLPluginBindingTest, ARowNeedsAValuePerColumn) {
  TemporaryPersistence store;
  bind();
  void* table = nullptr;
  ASSERT_TRUE(vq_persistence_opentable(host(), "short", strings({"a", "b", "c"}).release(),
                                       strings({"Integer", "Integer", "Integer"}).release(), &table));
  list_t row;
  row.push_back(data_t(1L));
  // Checked before any element is read: the list's table ends after its
  // own elements.
  EXPECT_EQ(thrownBy([&] { binding_->updateTableRow(static_cast<ZavuvivivuEPLPlugin::Table*>(table), 1, row); })
                .message,
            "Too few values for table row");
  EXPECT_FALSE(vq_persistence_updaterow(host(), table, 1, row.release()));
  // A refused row must leave the table unchanged, so there is nothing for the next snapshot to
  // write.
  EXPECT_EQ(store->dirtyTableCount(), 0u);
}

TEST_F(ZavuvivivuEPLPluginBindingTest, RowValuesMustSuitTheirColumns) {
  TemporaryPersistence store;
  bind();
  void* table = nullptr;
  ASSERT_TRUE(vq_persistence_opentable(host(), "kinds", strings({"r", "i"}).release(),
                                       strings({"Reference", "Integer"}).release(), &table));
  auto* typed = static_cast<ZavuvivivuEPLPlugin::Table*>(table);
  list_t row;
  row.push_back(data_t(1L));
  row.push_back(data_t(2L));
  // The first column is of type Reference, and a row for such a column is refused when it is
  // written; opening the table succeeded.
  EXPECT_EQ(thrownBy([&] { binding_->updateTableRow(typed, 1, row); }).message,
            "References/Variants not supported in plugin table schema");
  void* other = nullptr;
  ASSERT_TRUE(vq_persistence_opentable(host(), "wrong", strings({"i"}).release(), strings({"Integer"}).release(),
                                       &other));
  list_t wrong;
  // The column type is supported here, but the value is a string where an integer is due. The host
  // reports that as false too.
  wrong.push_back(data_t("not an integer"));
  EXPECT_FALSE(vq_persistence_updaterow(host(), other, 1, wrong.release()));
}

TEST_F(ZavuvivivuEPLPluginBindingTest, WithoutPersistenceNoTableOpens) {
  TemporaryPersistence store(false);
  bind();
  // The pointer starts with a value other than null, so the check below proves that the call wrote
  // null. The result is still true: a plug-in must look at the table pointer to learn that there
  // is no persistence.
  void* table = reinterpret_cast<void*>(1);
  EXPECT_TRUE(vq_persistence_opentable(host(), "t", strings({"a"}).release(), strings({"Integer"}).release(), &table));
  EXPECT_EQ(table, nullptr);
  EXPECT_FALSE(vq_persistence_ispersistentzavuvivivu(host()));
}

// --- the plug-in type of a native library ---

TEST_F(ZavuvivivuEPLPluginBindingTest, APluginTypeBindsItsLibraryByName) {
  // The library is loaded already, so the loader finds it by its name.
  LogLineRecorder log(LoggingService::INFO);
  // The lock covers the creation of the type by get() as well as its deletion at the end of the
  // test.
  NameStore::Locker locked;
  auto* loaded = dynamic_cast<ZavuvivivuCppPluginType*>(ZavuvivivuPluginType::get("vqtestcppplugin", nullptr));
  ASSERT_NE(loaded, nullptr);
  EXPECT_NE(loaded->getBinding(), nullptr);
  // The file name is made from the plug-in's name by adding "lib" in front and ".so" behind.
  EXPECT_EQ(loaded->getLibraryFileName(), "libvqtestcppplugin.so");
  EXPECT_EQ(loaded->numMethods(), kMethodCount);
  EXPECT_FALSE(loaded->nonBlock());
  EXPECT_TRUE(log.has("Loading ROZ plugin vqtestcppplugin from library libvqtestcppplugin.so"));
  EXPECT_TRUE(log.has("Plugin library vqtestcppplugin (C++ API 0x4) loaded OK"));
  // Deleting the type also ends its binding and the plug-in's instance. control_ can be used to
  // see this, because the loader gives back the library that is already loaded, with the same
  // control block.
  delete loaded;
  EXPECT_EQ(control_->instances, 0);
}

// The upper 16 bits of a version are the major number and the lower 16 the minor one, so 0x90002
// is 9.2. The first argument is the library's version. A library at 9.0 is accepted by an API at
// 9.0 or 9.1, while 9.2 against 9.1 and 8.0 against 9.0 are refused.
TEST(ZavuvivivuCppPluginTypeChecks, VersionsAndErrorCodes) {
  EXPECT_NO_THROW(ZavuvivivuCppPluginType::checkPluginVersion(0x90000, 0x90000, "p"));
  EXPECT_NO_THROW(ZavuvivivuCppPluginType::checkPluginVersion(0x90000, 0x90001, "p"));
  const auto newer = thrownBy([] { ZavuvivivuCppPluginType::checkPluginVersion(0x90002, 0x90001, "p"); });
  EXPECT_EQ(newer.message, "Library version 9.2 of plugin p is incompatible with plugin API version 9.1");
  EXPECT_EQ(newer.type, "PluginException");
  EXPECT_EQ(thrownBy([] { ZavuvivivuCppPluginType::checkPluginVersion(0x80000, 0x90000, "q"); }).message,
            "Library version 8.0 of plugin q is incompatible with plugin API version 9.0");
  const std::pair<int, const char*> codes[] = {
      {2, "Version mismatch error"}, {3, "Serialisation error"}, {0, "Unknown error"}, {7, "Unknown error"}};
  // Codes without a text of their own, 0 as well as 7, give "Unknown error" and not null.
  for (const auto& [code, text] : codes) EXPECT_STREQ(ZavuvivivuCppPluginType::errorCodeToMessage(code), text);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu {
namespace {

// --- from ROZ ---

// The program both runtimes run; what it prints.
const char* const kUsesPlugin =
    "monitor UsesPlugin {\n"
    "  import \"vqtestcppplugin\" as p;\n"
    "  action onload() {\n"
    "    print p.inc(41).toString();\n"
    "    print p.kindOf(\"a\").toString() + \" \" + p.kindOfBorrowed(\"a\").toString();\n"
    "    try { p.f(\"x\"); } catch (com.veloq.exceptions.Exception e) {\n"
    "      print e.getType() + \": \" + e.getMessage();\n"
    "    }\n"
    "  }\n"
    "}\n";
// The second line shows the numeric kinds the plug-in saw for the same text "a": 5 for an ordinary
// string and 10 for a borrowed one.
const std::vector<std::string> kUsesPluginPrints{"42", "5 10", "PluginException: bad (in plugin method f)"};

TEST_F(ZavuvivivuEPLPluginBindingTest, AnImportedLibrarysMethodsRunAsNativeCode) {
  // Declared before the runner, so it is in place when the program is loaded and goes away after
  // the runner is gone.
  testsupport::CompiledRuntime compiled;
  testsupport::RozRunner roz;
  const auto out = roz.run(kUsesPlugin);
  // The text after << is evaluated when the assertion fails, which is exactly when errors has a
  // first element.
  ASSERT_TRUE(out.errors.empty()) << out.errors[0];
  // The interpreter would print the same lines, so without this check the test could pass although
  // nothing had been compiled.
  EXPECT_NE(roz.action("UsesPlugin", "onload")->llvmEntry, nullptr) << "compiled natively";
  EXPECT_EQ(out.printed, kUsesPluginPrints);
}

TEST_F(ZavuvivivuEPLPluginBindingTest, AnImportedLibrarysMethodsRunFromROZ) {
  // No CompiledRuntime is made here, in contrast to the test before, so this covers the other way
  // of running the same calls.
  testsupport::RozRunner roz;
  const auto out = roz.run(
      "monitor UsesPlugin {\n"
      "  import \"vqtestcppplugin\" as p;\n"
      "  action onload() {\n"
      "    print p.inc(41).toString();\n"
      "    print p.kindOf(\"a\").toString() + \" \" + p.kindOfBorrowed(\"a\").toString();\n"
      "    try { p.f(\"x\"); } catch (com.veloq.exceptions.Exception e) {\n"
      "      print e.getType() + \": \" + e.getMessage();\n"
      "    }\n"
      "  }\n"
      "}\n");
  ASSERT_TRUE(out.errors.empty()) << out.errors[0];
  EXPECT_EQ(out.printed, (std::vector<std::string>{"42", "5 10", "PluginException: bad (in plugin method f)"}));
}

// --- chunks ---

TEST_F(ZavuvivivuEPLPluginBindingTest, AChunkFromOneMethodGoesBackToAnotherUncopied) {
  {
    // The runner has a block of its own because its end destroys the monitor instance and the
    // chunks it holds; the deletions are counted after that. In the expected output, c is still
    // full and still owned by the plug-in after "c := p.notAChunk()" has failed, so a failed call
    // leaves the variable as it was.
    testsupport::RozRunner roz;
    const auto out = roz.run(
        "monitor Chunks {\n"
        "  import \"vqtestcppplugin\" as p;\n"
        "  chunk unset;\n"
        "  action onload() {\n"
        "    chunk c := p.makeChunk(42);\n"
        "    print p.chunkValue(c).toString() + \" \" + p.chunkValue(c).toString();\n"
        "    try { print p.chunkValue(unset).toString(); } catch (com.veloq.exceptions.Exception e) {\n"
        "      print e.getType() + \": \" + e.getMessage();\n"
        "    }\n"
        "    try { c := p.notAChunk(); } catch (com.veloq.exceptions.Exception e) {\n"
        "      print e.getType() + \": \" + e.getMessage();\n"
        "    }\n"
        "    print unset.empty().toString() + \" \" + c.empty().toString() + \" [\" + unset.getOwner() + \"] \" +\n"
        "          c.getOwner() + \" \" + chunk().empty().toString();\n"
        "    chunk copy := c.clone();\n"
        "    print p.chunkValue(copy).toString();\n"
        "  }\n"
        "}\n");
    ASSERT_TRUE(out.errors.empty()) << out.errors[0];
    EXPECT_EQ(out.printed, (std::vector<std::string>{
                               "42 42", "PluginException: Usage of uninitialised chunk",
                               "OtherInternalException: Couldn't parse a chunk (string instead of custom_t)",
                               "true false [] vqtestcppplugin true", "42"}));
    // Passing the chunk to the plug-in gave it its own object back; clone
    // alone copied it.
    EXPECT_EQ(control_->chunkCopies, 1);
  }
  EXPECT_EQ(control_->chunkDeletes, 2);  // the original and its clone, when the instance went
}

TEST_F(ZavuvivivuEPLPluginBindingTest, AChunkGoesToNoOtherPlugin) {
  bind();
  ZavuvivivuValue made = call("makeChunk", {ZavuvivivuValue::fromInt(7)});
  ASSERT_NE(made.o, nullptr);
  EXPECT_EQ(call("chunkValue", {made}).i, 7);

  // A second plug-in from the same library, with an instance of its own.
  int otherInstance = 0;
  // Both bindings share one library and so one control block, which would by default be the
  // instance of both. An own instance is what lets the host tell the two apart. The integer serves
  // just as an address and must exist until the second binding is reset below.
  control_->instanceToCreate = &otherInstance;
  FakePluginType* otherType = nullptr;
  std::unique_ptr<ZavuvivivuEPLPluginBinding> other;
  {
    NameStore::Locker locked;
    otherType = new FakePluginType("q");
    other = std::make_unique<ZavuvivivuEPLPluginBinding>(otherType, full().handle, "q");
  }
  auto* chunkValue = dynamic_cast<CMPluginMethodNew*>(otherType->getRoutine("chunkValue"));
  ASSERT_NE(chunkValue, nullptr);
  // The method is called directly because the call() helper looks methods up in type_, which is
  // the first plug-in's type. The refusal happens before the chunk is given away, as the later use
  // through the first plug-in shows.
  const auto refused = thrownBy([&] { chunkValue->methodImplementation(nullptr, &made); });
  EXPECT_EQ(refused.message, "Chunks passed between different plugins");
  EXPECT_EQ(refused.type, "PluginException");
  {
    NameStore::Locker locked;
    // As in TearDown, the binding goes before its type, with the name store locked.
    other.reset();
    delete otherType;
  }
  EXPECT_EQ(call("chunkValue", {made}).i, 7);  // still the first plug-in's
  // The test holds the chunk itself, so it also has to delete it. That frees the plug-in's object,
  // giving one deletion and no copy.
  made.o->del(nullptr);
  EXPECT_EQ(control_->chunkDeletes, 1);
  EXPECT_EQ(control_->chunkCopies, 0);
}

// What the context of the calling instance was marked with inside each
// probe call.
std::vector<uint32_t> probedKinds;
Context* probedContext = nullptr;
// The plug-in calls this from inside its probe method, through control_->probe, so a call scope
// should be published at that moment. If there is no scope, instance or context, a 0 is recorded
// instead of following a null pointer, and the comparison in the test then fails.
void probeCallKind() {
  const ZavuvivivuEPLPluginBinding::AutoContext* scope = ZavuvivivuEPLPluginBinding::currentScope();
  Context* context = scope == nullptr || scope->instance == nullptr ? nullptr : scope->instance->getContext();
  probedKinds.push_back(context == nullptr ? 0 : context->getBlockingCallKind());
  probedContext = context;
}

TEST_F(ZavuvivivuEPLPluginBindingTest, TheContextIsMarkedAsInAPluginForTheCallOnly) {
  probedKinds.clear();
  // The probe must be set before the program runs, since onload() makes both calls during
  // roz.run().
  control_->probe = &probeCallKind;
  testsupport::RozRunner roz;
  const auto out = roz.run(
      "monitor Probes {\n"
      "  import \"vqtestcppplugin\" as p;\n"
      "  action onload() {\n"
      "    integer ignored := p.probe(false);\n"
      "    try { ignored := p.probe(true); } catch (com.veloq.exceptions.Exception e) {\n"
      "      print e.getMessage();\n"
      "    }\n"
      "  }\n"
      "}\n");
  ASSERT_TRUE(out.errors.empty()) << out.errors[0];
  EXPECT_EQ(out.printed, std::vector<std::string>{"probed (in plugin method probe)"});
  EXPECT_EQ(probedKinds, (std::vector<uint32_t>{Context::kCallingPlugin, Context::kCallingPlugin}));
  // Restored after the call that succeeded and after the one that threw.
  ASSERT_EQ(probedContext, &roz.context());
  EXPECT_EQ(roz.context().getBlockingCallKind(), Context::kCallingRoz);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu {
namespace {

// --- sending events ---

using com::tarnwell::connectivity10_11_1::get;
using testsupport::FakeQueue;

// The texts of what q holds, oldest first; takes and releases them.
std::vector<std::string> drain(FakeQueue& q) {
  // take() returns null when the queue is empty, which ends the loop. Each taken event comes with
  // a reference that is given up after its text has been copied. The text is copied by its length.
  std::vector<std::string> out;
  while (Executor* e = q.take()) {
    StringBuffer text;
    e->toString(text);
    out.emplace_back(text.data, text.size);
    e->decrExecRefCount();
  }
  return out;
}

// Waits until done() holds, for 30 seconds at most; false when it never did.
template <typename Done>
bool eventually(Done done) {
  // steady_clock is not affected by changes of the system time. The last done() after the loop
  // catches a condition that became true between the final check and the deadline.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::yield();
  }
  return done();
}

// What a test's event handler saw; its address is the handler's key.
struct HandlerRecord {
  void* host = nullptr;
  bool answer = true;
  bool removeInside = false;      // the handler tries to drop its channel
  // Holds -1 until the handler has tried to remove its channel, then the result of that call as 1
  // or 0.
  std::atomic<int> removedInside{-1};
  // The counters are atomic because receivers run on scheduler threads while the test waits on
  // them. recordEvent raises calls as its last change, so a test that sees the count can also rely
  // on seen and removedInside.
  std::atomic<int> calls{0};
  std::atomic<int> releases{0};
  // Guards seen, which the receiver's thread fills and the test's thread reads.
  std::mutex mutex;
  std::vector<std::string> seen;  // "<type> <payload> on <channel>"
};

// Waits until no plug-in receiver is in a run: a run's last step logs its
// state change, which must not meet a log recorder going away.
void waitUntilReceiversRest() {
  std::vector<EventReceiver::ReceiverRef> receivers;
  EventReceiver::getQueues(receivers, false);
  for (const auto& receiver : receivers) {
    // Each receiver gets up to 30 seconds. receivers holds references, so none of them can go away
    // while it is being waited for.
    EXPECT_TRUE(eventually([&] { return receiver->getRunningState() != BaseContinuation::RUNNING; }));
  }
}

class ZavuvivivuEPLPluginSendTest : public ZavuvivivuEPLPluginBindingTest {
 protected:
  static void SetUpTestSuite() {
    NameStore::makingBuiltins = false;
    testsupport::initialiseTypesOnce();
    EventParser::init();
    SchedulableQueue::staticStart();  // the handlers' receivers run on the scheduler
    NameStore::Locker locked;
    // The event type lives in the name store and outlasts the suite, so it must not be added again
    // when the suite is repeated. As this returns from the whole function, anything that has to
    // run each time belongs above it.
    if (NameStore::lookupLocked("PEvt", false) != nullptr) return;
    auto* type = new ZavuvivivuEventType("PEvt", NameStore::root);
    type->addMember(new ZavuvivivuMember("s", ZavuvivivuType::stringType));
    type->addMember(new ZavuvivivuMember("i", ZavuvivivuType::integerType));
    type->activate();
  }

  // The payload is taken by value and released into the call, so the host owns it whatever the
  // result. Callers that need theirs again pass a copy.
  bool send(data_t payload, const char* channel, const char* typeName = "PEvt") {
    return vq_send_data(host(), typeName, payload.release(), channel);
  }
  // A record that outlives the binding, whose end releases its handler.
  HandlerRecord& record() { return records_.emplace_back(); }

  // A deque does not move its elements when it grows, so a record's address, which is the
  // handler's key, stays valid. These records are destroyed before the base class's binding_, so
  // it matters that TearDown has reset the binding, and run the releases, before that.
  std::deque<HandlerRecord> records_;
};

map_t fields(const char* s, long i) {
  map_t m;
  m[data_t("s")] = data_t(s);
  m[data_t("i")] = data_t(i);
  return m;
}

TEST_F(ZavuvivivuEPLPluginSendTest, OneEventFromTextOrMapReachesEverySubscriber) {
  bind();
  FakeQueue a("a", 9501, 0), b("b", 9502, 0);
  // The subscriptions and queues are locals and end with the test, in reverse order of their
  // declaration.
  ChannelConfiguration::Subscription sa("pc", &a, ChannelConfiguration::INPUT_AND_SEND);
  ChannelConfiguration::Subscription sb("pc", &b, ChannelConfiguration::INPUT_AND_SEND);
  LogLineRecorder log(LoggingService::DEBUG);
  // A text names its own type: the type name argument is not used.
  EXPECT_TRUE(send(data_t("PEvt(\"x\",1)"), "pc", "Ignored"));
  EXPECT_TRUE(send(data_t(fields("y", 2)), "pc"));
  const std::vector<std::string> both{"PEvt(\"x\",1)", "PEvt(\"y\",2)"};
  EXPECT_EQ(drain(a), both);
  EXPECT_EQ(drain(b), both);
  EXPECT_TRUE(log.has("C++ Plugin sending event to 2 queues"));
  binding_.reset();  // its channel cache lets the queues go
}

TEST_F(ZavuvivivuEPLPluginSendTest, OnlyTextsAndMapsMakeEvents) {
  bind();
  FakeQueue q("q", 9511, 0);
  // The subscriber is needed: a message that nobody would receive is reported as sent without its
  // payload being checked, as NobodySubscribedMeansSentUnread shows.
  ChannelConfiguration::Subscription s("pk", &q, ChannelConfiguration::INPUT_AND_SEND);
  list_t list;
  list.push_back(data_t(1L));
  const std::pair<data_t, const char*> cases[] = {
      {data_t(1.5), "Invalid type passed to sendEvents. Must be string or map not double"},
      {data_t(true), "Invalid type passed to sendEvents. Must be string or map not boolean"},
      {data_t(3L), "Invalid type passed to sendEvents. Must be string or map not integer"},
      {data_t(), "Invalid type passed to sendEvents. Must be string or map not empty"},
      {data_t(std::move(list)), "Invalid type passed to sendEvents. Must be string or map not list"},
      {data_t("Nope(1)"), "Unable to find event type: Nope"},
  };
  for (const auto& [payload, error] : cases) {
    // A new recorder for each case makes it possible to compare the complete list of warnings,
    // which must be exactly one line.
    LogLineRecorder log(LoggingService::WARN);
    // send() uses up its payload and the table is const, so a copy goes in.
    EXPECT_FALSE(send(payload.copy(), "pk")) << error;
    EXPECT_EQ(log.linesAt(LoggingService::WARN),
              std::vector<std::string>{std::string("Failed to parse event due to the error: ") + error});
  }
  LogLineRecorder log(LoggingService::WARN);
  // For a map the event type comes from the type name argument, while in the table above "Nope"
  // was read from the text itself. Both ways end in the same message.
  EXPECT_FALSE(send(data_t(fields("z", 1)), "pk", "Nope"));
  EXPECT_TRUE(log.has("Failed to parse event due to the error: Unable to find event type: Nope"));
  EXPECT_TRUE(drain(q).empty());
  binding_.reset();
}

TEST_F(ZavuvivivuEPLPluginSendTest, NobodySubscribedMeansSentUnread) {
  bind();
  LogLineRecorder log(LoggingService::WARN);
  // The number would be refused if there were a subscriber. Here the result is true and no warning
  // is logged.
  EXPECT_TRUE(send(data_t(1.5), "pnobody"));
  EXPECT_TRUE(log.linesAt(LoggingService::WARN).empty());
}

TEST_F(ZavuvivivuEPLPluginSendTest, AContextThatIsNotThereTakesNothing) {
  bind();
  // The two ids are 0 and 2 to the power of 50, and no context has either of them. The payload is
  // a correct event, so the failure can come from the id alone.
  for (uint64_t id : {uint64_t{0}, uint64_t{1} << 50}) {
    LogLineRecorder log(LoggingService::WARN);
    EXPECT_FALSE(vq_send_data_ctx(host(), "PEvt", data_t("PEvt(\"x\",1)").release(), id));
    EXPECT_EQ(log.linesAt(LoggingService::WARN),
              std::vector<std::string>{"Failed to parse event due to the error: Trying to send to invalid context"});
  }
}

// --- event handlers ---

bool recordEvent(void* data, const char* typeName, trw_underlying_data_t value, const char* channel) {
  auto* r = static_cast<HandlerRecord*>(data);
  data_t payload(std::move(value));  // the handler owns it
  std::string text;
  // Handlers of kind 1 get a map and those of kind 0 a text. The map's fields are looked up by
  // name in a fixed order, so the recorded text does not depend on the map's own order, and a
  // field the event type does not have is skipped: PEvt gives "{s=a,i=1}" and PChunkEvt just its
  // c.
  if (payload.type() == trw_map) {
    // The fields of the tests' event types, in this order.
    map_t& m = get<map_t&>(payload);
    for (const char* name : {"s", "i", "c"}) {
      auto field = m.find(data_t(name));
      if (field == m.end()) continue;
      text += (text.empty() ? "{" : ",") + std::string(name) + "=" +
              (field->second.type() == trw_integer ? std::to_string(get<long>(field->second))
                                                   : get<std::string>(field->second));
    }
    text += "}";
  } else {
    text = get<std::string>(payload);
  }
  // The removal is tried before the mutex is taken, so the host is not called with the record
  // locked.
  if (r->removeInside) r->removedInside = vq_remove_channel_eventhandler(r->host, r, channel) ? 1 : 0;
  {
    std::lock_guard<std::mutex> held(r->mutex);
    r->seen.push_back(std::string(typeName) + " " + text + " on " + channel);
  }
  // Raised after seen and removedInside are written, because the tests wait for this counter
  // before they read the others.
  ++r->calls;
  return r->answer;
}

void releaseRecord(void* data) { ++static_cast<HandlerRecord*>(data)->releases; }

bool listen(void* host, HandlerRecord& r, const char* channel, uint64_t kind) {
  // The host is stored before registering, because an event may reach the handler as soon as it is
  // registered. The record's address is both the handler's data and the key under which channels
  // are later added and removed.
  r.host = host;
  return vq_register_plugin_eventhandler(host, &r, channel, kind, &recordEvent, &releaseRecord, false);
}

TEST_F(ZavuvivivuEPLPluginSendTest, HandlersGetTextsOrMapsOfWhatIsSentToTheirChannels) {
  bind();
  struct Case {
    uint64_t kind;
    const char* channel;
    const char* seen;
  } cases[] = {{0, "ph0", "PEvt PEvt(\"a\",1) on ph0"}, {1, "ph1", "PEvt {s=a,i=1} on ph1"}};
  HandlerRecord* records[2] = {&record(), &record()};
  for (unsigned c = 0; c < 2; ++c) {
    HandlerRecord& r = *records[c];
    ASSERT_TRUE(listen(host(), r, cases[c].channel, cases[c].kind));
    EXPECT_TRUE(send(data_t("PEvt(\"a\",1)"), cases[c].channel));
    // The event is delivered on a scheduler thread, so send() returning true does not mean that
    // the handler has run.
    ASSERT_TRUE(eventually([&] { return r.calls.load() == 1; })) << cases[c].kind;
    std::lock_guard<std::mutex> held(r.mutex);
    EXPECT_EQ(r.seen, std::vector<std::string>{cases[c].seen});
  }
  binding_.reset();  // the binding's end destroys its handlers
  // The releases are complete when the reset returns, so no waiting is needed here.
  for (HandlerRecord* r : records) EXPECT_EQ(r->releases.load(), 1);
}

TEST_F(ZavuvivivuEPLPluginSendTest, AReceiverLogsWhatItsHandlerRefusesAndGoesOn) {
  // The receiver's job run here, on the test's thread, as a worker runs it.
  logging::CustomLogger logger("p", nullptr, "p ");
  struct Case {
    uint64_t kind;
    const char* line;
  } cases[] = {
      {0, "Caught exception in C++ plugin event handler processing event PEvt"},
      {1, "Caught exception in C++ plugin event handler processing event of type PEvt"},
  };
  for (const Case& c : cases) {
    HandlerRecord& r = record();
    r.answer = false;
    ZavuvivivuEPLPlugin::PluginEventHandler handler(logger, &r, "prefuse", c.kind, &recordEvent, &releaseRecord,
                                                    false);
    auto* receiver = new PluginEventReceiver(handler);
    // The reference keeps the receiver alive through destroy() below, so that it can be used until
    // the end of the pass.
    SchedulableQueue::QueueRef held(receiver, "test");
    // No worker runs this receiver, so the test sets the state a worker would have set and then
    // calls runOneJob() itself.
    receiver->setRunningState(BaseContinuation::RUNNING);
    for (const char* text : {"PEvt(\"f\",1)", "PEvt(\"f\",2)"}) {
      // Parsing needs the name store's read lock, taken anew for each text and given up before the
      // job runs.
      NameStoreReadLock nameStore(true);
      receiver->inject(EventParser::parse(static_cast<unsigned long>(receiver->desiredExecutor()), "prefuse", text,
                                          nameStore, false, false, false, nullptr, nullptr, nullptr),
                       false);
    }
    LogLineRecorder log(LoggingService::DEBUG);
    receiver->runOneJob();
    // One job delivers both events. The handler refused the first and was still called for the
    // second.
    EXPECT_EQ(r.calls.load(), 2) << c.kind;
    EXPECT_TRUE(log.has(c.line)) << c.kind;
    receiver->destroy();
    // destroy() releases the handler at once, although held still refers to the receiver.
    EXPECT_EQ(r.releases.load(), 1);
  }
}

// A receiver's job run on the test's thread over what is injected: text
// handlers name each event by the text before its first "(" (a text
// without one by ""), map handlers see chunk fields as placeholders and
// are not handed events emitted as text only, which the log coalescer
// reports instead.
TEST_F(ZavuvivivuEPLPluginSendTest, ReceiversOfEachKindDeliverWhatTheirHandlersCanTake) {
  {
    NameStore::Locker locked;
    // The type may exist already from an earlier run of this test, and the name store must get it
    // once.
    if (NameStore::lookupLocked("PChunkEvt", false) == nullptr) {
      auto* type = new ZavuvivivuEventType("PChunkEvt", NameStore::root);
      type->addMember(new ZavuvivivuMember("c", ZavuvivivuType::chunkType));
      type->activate();
    }
  }
  logging::CustomLogger logger("p", nullptr, "p ");
  // The same three events go to both kinds. The text handler gets all of them, and "NoParen" is
  // recorded with an empty type name, hence the leading space. The map handler gets just the one
  // that was made with an event object, so its batch counts 1.
  struct Case {
    uint64_t kind;
    int executor;
    std::vector<std::string> seen;
    const char* batchLine;
    const char* otherLine;
  } cases[] = {
      {0, 22, {"PEvt PEvt(\"k\",1) on pkinds", " NoParen on pkinds", "PChunkEvt PChunkEvt(chunk) on pkinds"},
       "C++ Plugin event handler handling a batch of 3 string events", nullptr},
      {1, 21, {"PChunkEvt {c=This was a chunk} on pkinds"},
       "C++ Plugin event handler handling a batch of 1 map events",
       "Failed to parse the event \"PEvt(\"k\",1)\" from emitted string due to the error: emit to string used to send "
       "event to C++ plugin"},
  };
  for (const Case& c : cases) {
    HandlerRecord& r = record();
    ZavuvivivuEPLPlugin::PluginEventHandler handler(logger, &r, "pkinds", c.kind, &recordEvent, &releaseRecord, false);
    auto* receiver = new PluginEventReceiver(handler);
    SchedulableQueue::QueueRef held(receiver, "test");
    EXPECT_EQ(receiver->desiredExecutor(), c.executor);
    EXPECT_EQ(receiver->getName(), "C++ Plugin event handler");
    EXPECT_EQ(receiver->getAddress(), "");
    receiver->setRunningState(BaseContinuation::RUNNING);
    // Texts only, as an emit sends them, and one event made with its object.
    receiver->inject(new ExternalEvent("PEvt(\"k\",1)", "pkinds", 0, nullptr, false), false);
    receiver->inject(new ExternalEvent("NoParen", "pkinds", 0, nullptr, false), false);
    auto* chunkEvent = static_cast<ZavuvivivuEventType*>(NameStore::lookup("PChunkEvt", true));
    // This event carries both its text and an event object built with default values. The two
    // above have a null object, which makes them text only.
    receiver->inject(new ExternalEvent("PChunkEvt(chunk)", "pkinds", 0,
                                       ZavuvivivuEvent::factory(chunkEvent, ZavuvivivuObjectBase::nullArgs), false),
                     false);
    LogLineRecorder log(LoggingService::DEBUG);
    receiver->runOneJob();
    {
      std::lock_guard<std::mutex> locked(r.mutex);
      EXPECT_EQ(r.seen, c.seen) << c.kind;
    }
    EXPECT_TRUE(log.has(c.batchLine)) << c.kind;
    if (c.otherLine != nullptr) {
      EXPECT_TRUE(log.has(c.otherLine)) << c.kind;
    }
    receiver->destroy();
  }
}

TEST_F(ZavuvivivuEPLPluginSendTest, OneHandlerPerKeyChannelsAddedOnce) {
  bind();
  HandlerRecord& r = record();
  HandlerRecord& other = record();
  ASSERT_TRUE(listen(host(), r, "pk1", 0));
  // A second handler under the same key: refused, nothing released, the
  // first one untouched.
  EXPECT_FALSE(vq_register_plugin_eventhandler(host(), &r, "pk2", 0, &recordEvent, &releaseRecord, false));
  EXPECT_EQ(r.releases.load(), 0);
  EXPECT_FALSE(vq_add_channel_eventhandler(host(), &other, "pk2"));  // "No such handler found"
  // Adding a channel a second time reports true as well, but does not subscribe twice. A doubled
  // subscription would put a second "two" before "three" and fail the comparison of seen.
  EXPECT_TRUE(vq_add_channel_eventhandler(host(), &r, "pk2"));
  EXPECT_TRUE(vq_add_channel_eventhandler(host(), &r, "pk2"));
  EXPECT_TRUE(send(data_t("PEvt(\"one\",1)"), "pk1"));
  EXPECT_TRUE(send(data_t("PEvt(\"two\",2)"), "pk2"));
  EXPECT_TRUE(send(data_t("PEvt(\"three\",3)"), "pk1"));  // behind anything pk2 might have doubled
  ASSERT_TRUE(eventually([&] { return r.calls.load() >= 3; }));
  std::lock_guard<std::mutex> held(r.mutex);
  EXPECT_EQ(r.seen, (std::vector<std::string>{"PEvt PEvt(\"one\",1) on pk1", "PEvt PEvt(\"two\",2) on pk2",
                                              "PEvt PEvt(\"three\",3) on pk1"}));
}

TEST_F(ZavuvivivuEPLPluginSendTest, RemovalOutsideAPluginMethodIsRefused) {
  bind();
  HandlerRecord& r = record();
  r.removeInside = true;
  ASSERT_TRUE(listen(host(), r, "pinside", 0));
  {
    // From the plug-in's own thread (no call scope).
    LogLineRecorder log(LoggingService::WARN);
    EXPECT_FALSE(vq_remove_channel_eventhandler(host(), &r, "pinside"));
    EXPECT_TRUE(log.has("Failed to remove subscription to the channel pinside. You must not unsubscribe an event "
                        "handler from within the event handler. Please check the code for this plugin."));
    EXPECT_TRUE(vq_remove_channel_eventhandler(host(), &r, nullptr));  // the whole handler: refused, but true
    EXPECT_TRUE(log.has("Failed to remove event handler. You must not unsubscribe an event handler from within "
                        "the event handler. Please check the code for this plugin."));
  }
  // From inside the handler (its scope's queue is its own receiver).
  LogLineRecorder log(LoggingService::WARN);
  EXPECT_TRUE(send(data_t("PEvt(\"in\",1)"), "pinside"));
  ASSERT_TRUE(eventually([&] { return r.calls.load() == 1; }));
  EXPECT_EQ(r.removedInside.load(), 0);
  EXPECT_TRUE(log.has("Failed to remove subscription to the channel pinside. You must not unsubscribe an event "
                      "handler from within the event handler. Please check the code for this plugin."));
  EXPECT_EQ(r.releases.load(), 0);
  // A plain bool can be written here: the handler reads it before it raises calls, and calls has
  // already been seen at 1.
  r.removeInside = false;
  EXPECT_TRUE(send(data_t("PEvt(\"in\",2)"), "pinside"));  // still subscribed
  EXPECT_TRUE(eventually([&] { return r.calls.load() == 2; }));
  waitUntilReceiversRest();
}

// The call scope of a plug-in method that ROZ called on context.
struct InPluginMethod {
  // scope is declared before published, so it exists when its address is published and is
  // withdrawn before it goes. As published points into this object, it must stay where it was
  // made.
  explicit InPluginMethod(Context& context) : scope{&context, nullptr, nullptr}, published(&scope) {}
  ZavuvivivuEPLPluginBinding::AutoContext scope;
  ZavuvivivuEPLPluginBinding::ScopePublisher published;
};

TEST_F(ZavuvivivuEPLPluginSendTest, RemovingTheLastChannelFromAPluginMethodDestroysTheHandler) {
  bind();
  Context context("premove");
  HandlerRecord& r = record();
  ASSERT_TRUE(listen(host(), r, "pr1", 0));
  ASSERT_TRUE(vq_add_channel_eventhandler(host(), &r, "pr2"));
  InPluginMethod method(context);
  // The channel is removed, but the result is false because the handler still has pr2. A refused
  // removal returns false as well, so the release count is what tells whether the handler still
  // exists.
  EXPECT_FALSE(vq_remove_channel_eventhandler(host(), &r, "pr1"));  // pr2 is left
  EXPECT_EQ(r.releases.load(), 0);
  // With its last channel gone the handler is destroyed and released before the call returns, and
  // the result is true. After that the key is unknown: removing it again still gives true, adding
  // a channel to it gives false.
  EXPECT_TRUE(vq_remove_channel_eventhandler(host(), &r, "pr2"));
  EXPECT_EQ(r.releases.load(), 1);
  EXPECT_TRUE(vq_remove_channel_eventhandler(host(), &r, "pr2"));  // unknown key
  EXPECT_FALSE(vq_add_channel_eventhandler(host(), &r, "pr1"));
  HandlerRecord& whole = record();
  ASSERT_TRUE(listen(host(), whole, "pr3", 0));
  EXPECT_TRUE(vq_remove_channel_eventhandler(host(), &whole, nullptr));
  EXPECT_EQ(whole.releases.load(), 1);
  // Nobody listens on pr3 any more, so the event counts as sent. The checks after the reset show
  // that neither handler was called and that the binding's end did not release them a second time.
  EXPECT_TRUE(send(data_t("PEvt(\"gone\",1)"), "pr3"));
  binding_.reset();
  EXPECT_EQ(r.calls.load() + whole.calls.load(), 0);
  EXPECT_EQ(r.releases.load() + whole.releases.load(), 2);
}

TEST_F(ZavuvivivuEPLPluginSendTest, FromROZPluginMethodsSendAndRemoveHandlers) {
  testsupport::RozRunner roz;
  // This first program has one purpose, to load the plug-in. Its binding must exist before the
  // second program runs, because the handler has to be registered on it and its key written into
  // the source.
  ASSERT_TRUE(roz.run("monitor LoadsPlugin { import \"vqtestcppplugin\" as p; action onload() {} }").errors.empty());
  void* imported;
  {
    NameStore::Locker locked;
    auto* type = dynamic_cast<ZavuvivivuCppPluginType*>(ZavuvivivuPluginType::get("vqtestcppplugin", nullptr));
    ASSERT_NE(type, nullptr);
    imported = type->getBinding();
  }
  control_->host = imported;  // the plug-in's methods call back through it
  HandlerRecord& r = record();
  ASSERT_TRUE(listen(imported, r, "rc1", 0));
  ASSERT_TRUE(vq_add_channel_eventhandler(imported, &r, "rc2"));
  // ROZ has no pointers, so the record's address is passed as a decimal integer, which the
  // plug-in's unlisten uses as the handler's key.
  const std::string key = std::to_string(reinterpret_cast<long>(&r));
  // A type declared in the program belongs to the package of its unit, so event texts must use the
  // full name to be found.
  const std::string event = roz.unit().package() + ".PE";
  LogLineRecorder log(LoggingService::WARN);
  const auto out = roz.run(
      "event PE { string s; integer i; }\n"
      "monitor UsesHandlers {\n"
      "  import \"vqtestcppplugin\" as p;\n"
      "  action onload() {\n"
      "    on all PE() as e { print \"got \" + e.s; }\n"
      "    monitor.subscribe(\"rozc\");\n"
      "    print p.unlisten(" + key + ", \"rc1\").toString();\n"
      "    print p.unlisten(" + key + ", \"rc2\").toString();\n"
      "    print p.sendToContext(p.contextId(), \"" + event + "(\\\"context\\\",1)\").toString();\n"
      "    print p.sendToContext(0, \"" + event + "(\\\"none\\\",2)\").toString();\n"
      "    print p.sendOn(\"rozc\", \"" + event + "(\\\"channel\\\",3)\").toString();\n"
      "    print p.sendOn(\"rozc\", \"Unknown(1)\").toString();\n"
      "  }\n"
      "}\n");
  ASSERT_TRUE(out.errors.empty()) << out.errors[0];
  // The first six values follow the calls in order: rc1 is removed while rc2 remains (false), then
  // the last channel goes (true), then one good and one bad send to a context, and one good and
  // one bad send to a channel. The events are handled once onload() has finished, so both "got"
  // lines come last.
  EXPECT_EQ(out.printed, (std::vector<std::string>{"false", "true", "true", "false", "true", "false", "got context",
                                                   "got channel"}));
  EXPECT_EQ(r.releases.load(), 1);
  EXPECT_TRUE(log.has("Failed to parse event due to the error: Trying to send to invalid context"));
  EXPECT_TRUE(log.has("Failed to parse event due to the error: Unable to find event type: Unknown"));
}

// A release that registers another handler, as a plug-in may.
struct ReregisteringRecord : HandlerRecord {
  // The new handler needs a record of its own, because a handler's key is its record's address and
  // the two must differ.
  HandlerRecord next;
  // Stays -1 if the release never ran, then 1 or 0 for the result of the registration.
  std::atomic<int> registered{-1};
};

void reregister(void* data) {
  auto* r = static_cast<ReregisteringRecord*>(data);
  // The release is counted before the new handler is registered on the same binding, so r->host
  // must still be valid when this runs.
  ++r->releases;
  r->registered = listen(r->host, r->next, "pnext", 0) ? 1 : 0;
}

TEST_F(ZavuvivivuEPLPluginSendTest, AnEventHandlersReleaseMayRegisterHandlers) {
  // Run under the binding's mutex, the release would wait for itself.
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the scheduler's threads run
  // The removal takes the last channel, so reregister runs within it: releases becomes 1 and the
  // handler for next is registered. The call scope ends, then resetting the binding releases next
  // once. The records are locals and still exist at that point. If the release blocked, alarm(30)
  // would end the child and the expected exit code 0 would be missed.
  EXPECT_EXIT(
      {
        alarm(30);
        bind();
        Context context("prelease");
        ReregisteringRecord r;
        r.host = host();
        vq_register_plugin_eventhandler(host(), &r, "prel", 0, &recordEvent, &reregister, false);
        bool removed;
        {
          InPluginMethod method(context);
          removed = vq_remove_channel_eventhandler(host(), &r, "prel");
        }
        binding_.reset();
        std::_Exit(removed && r.releases.load() == 1 && r.registered.load() == 1 && r.next.releases.load() == 1
                       ? 0
                       : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
