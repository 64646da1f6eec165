#include "connectivity/vq_plugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "StandInPluginHost.h"
#include "testsupport/FakeZavuvivivu.h"
#include "connectivity/data_t.h"

namespace com::veloq::zavuvivivu::testsupport {
namespace {

namespace cx = com::tarnwell::connectivity10_11_1;
using cx::data_t;
using cx::list_t;
using cx::map_t;

// Custom values whose deletions are counted: a value handed to the interface
// must be freed exactly once, whatever the host does.
std::atomic<int> deletions{0};
// Must match the allocation in countedHolder(), a single new int. The counter is atomic because
// the last test frees values on eight threads at once.
void countingDeleter(void* object) {
  delete static_cast<int*>(object);
  ++deletions;
}
trw_underlying_custom_t countedHolder() { return trw_allocate_custom(new int(7), &countingDeleter, nullptr); }
// Builds the raw form by hand, so that the value carries countingDeleter. The result holds the
// holder's one reference: a test that passes it to a function taking ownership must not free it as
// well.
trw_underlying_data_t countedValue() {
  trw_underlying_data_t value{};
  value.tag = trw_custom;
  value.payload.custom = countedHolder();
  return value;
}
// The deletion counter is shared by the whole file, so it is reset before each test; the absolute
// counts expected below depend on that. The host is new for each test. The address of data serves
// as the plug-in's data pointer, and its content is not used.
class PluginInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override { deletions = 0; }
  StandInPluginHost host;
  int data = 0;
};

// A null answer means that the versions match; otherwise the answer is the interface's own full
// version text. The check needs no host: a null one gives the same answer, and the real one
// records no call.
TEST_F(PluginInterfaceTest, VersionCheckComparesTheWholeText) {
  EXPECT_EQ(vq_check_zavuvivivu_version(&host, VQ_ZAVUVIVIVU_FULL_VERSION), nullptr);
  EXPECT_EQ(vq_check_zavuvivivu_version(nullptr, VQ_ZAVUVIVIVU_FULL_VERSION), nullptr);
  // One character appended to the right version catches a comparison that stops at the end of the
  // expected text.
  std::string otherBuild = std::string(VQ_ZAVUVIVIVU_FULL_VERSION) + "1";
  for (const char* other : {otherBuild.c_str(), "", "10.11", static_cast<const char*>(nullptr)}) {
    EXPECT_STREQ(vq_check_zavuvivivu_version(&host, other), VQ_ZAVUVIVIVU_FULL_VERSION) << (other ? other : "null");
  }
  EXPECT_TRUE(host.calls().empty());
}

TEST_F(PluginInterfaceTest, SendingFreesWhatTheHostLeaves) {
  // Nobody subscribes: true, the value untouched by the host and freed here.
  EXPECT_TRUE(vq_send_data(&host, "", countedValue(), "nobody"));
  EXPECT_EQ(deletions.load(), 1);
  // A kind that makes no event: false, freed.
  host.subscribedChannels.insert("ticks");
  EXPECT_FALSE(vq_send_data(&host, "", countedValue(), "ticks"));
  EXPECT_EQ(deletions.load(), 2);
  // An integer owns no memory, so the counter stays at 2 and the next counted value brings it to
  // 3. The warning names the kind that was refused.
  trw_underlying_data_t integer{};
  integer.tag = trw_integer;
  integer.payload.integer = 5;
  EXPECT_FALSE(vq_send_data(&host, "", integer, "ticks"));
  EXPECT_EQ(host.calls().back(),
            "WARN Failed to parse event due to the error: Invalid type passed to sendEvents. Must be string or map "
            "not integer");
  // Unknown context: false, freed.
  EXPECT_FALSE(vq_send_data_ctx(&host, "", countedValue(), 99));
  EXPECT_EQ(deletions.load(), 3);
}

// release() gives up the wrapper's ownership, so the raw value passes to the interface and is not
// freed a second time when the temporary ends. The type name and the channel or context id must
// reach the host unchanged, as its record of calls shows.
TEST_F(PluginInterfaceTest, MapIsTakenOverAndTextStaysWithTheCaller) {
  host.subscribedChannels.insert("ticks");
  host.contexts.insert(4);
  map_t fields;
  fields.maybe_insert(std::pair<data_t, data_t>(data_t("price"), data_t(1.5)));
  fields.maybe_insert(std::pair<data_t, data_t>(data_t("counted"), data_t(cx::custom_t<int>(new int(1)))));
  EXPECT_TRUE(vq_send_data(&host, "Tick", data_t(std::move(fields)).release(), "ticks"));
  EXPECT_TRUE(vq_send_data_ctx(&host, "", data_t("Tick(2.5)").release(), 4));
  ASSERT_EQ(host.sentEvents.size(), 2u);
  EXPECT_EQ(host.sentEvents[0].type(), trw_map);
  EXPECT_STREQ(host.sentEvents[1].raw().payload.string, "Tick(2.5)");
  EXPECT_EQ(host.calls(), (std::vector<std::string>{"sendPluginEvent Tick channel=ticks", "sendPluginEvent  context=4"}));
}

TEST_F(PluginInterfaceTest, SendingAnswersFalseWhenTheHostThrowsAfterFreeing) {
  // The caller is C: a host exception must stop here, the value freed.
  host.subscribedChannels.insert("ticks");
  host.failAll = true;
  EXPECT_FALSE(vq_send_data(&host, "", countedValue(), "ticks"));
  EXPECT_FALSE(vq_send_data_ctx(&host, "", countedValue(), 1));
  // An exception outside the std::exception family would pass a handler written for that family
  // alone, so both sending functions are tried again with one. Four sends in this test must give
  // exactly four deletions: neither a leak nor a second free on the way out.
  host.throwNonStandard = true;
  EXPECT_FALSE(vq_send_data(&host, "", countedValue(), "ticks"));
  EXPECT_FALSE(vq_send_data_ctx(&host, "", countedValue(), 1));
  EXPECT_EQ(deletions.load(), 4);
}

TEST_F(PluginInterfaceTest, EventHandlerRecordCarriesTheArguments) {
  // Static, since a lambda with captures could not be passed as a C function pointer. Statics
  // outlive the test body, so they are cleared in case the test runs more than once in a process.
  static std::vector<std::string> delivered;
  static int released;
  delivered.clear();
  released = 0;
  auto handler = [](void*, const char* type, trw_underlying_data_t value, const char* channel) {
    // The handler receives ownership of the raw value; the wrapper frees it on return.
    data_t owned(std::move(value));
    delivered.push_back(std::string(type) + "@" + channel + ":" + std::to_string(owned.type()));
    return true;
  };
  auto release = [](void*) { ++released; };
  EXPECT_TRUE(vq_register_plugin_eventhandler(&host, &data, "prices", VQ_EVENT_FORMAT_MAP, handler, release, true));
  EXPECT_EQ(host.calls().back(),
            "registerPluginEventHandler format=1 channels=prices; mayBlock=true receiverLabel=IntrusivePtr");
  // The host finds handlers by their data pointer, which is why a second registration with the
  // same pointer is refused further down.
  const auto& record = host.eventHandlers.at(&data);
  EXPECT_EQ(&record.logger, &host.logger);
  // The plus sign turns the lambda into its function pointer, so that it can be compared with the
  // one kept in the record.
  EXPECT_EQ(record.handler, +handler);
  EXPECT_EQ(record.release, +release);
  EXPECT_EQ(record.receiver.get(), nullptr);

  EXPECT_TRUE(host.deliver(&data, "Price", data_t(map_t()), "prices"));
  // The text is type, channel and kind number: an empty map sent as "Price" on "prices" gives
  // "Price@prices:7", where 7 is the number of the map kind.
  EXPECT_EQ(delivered, std::vector<std::string>{"Price@prices:7"});

  // A second handler under the same data pointer: refused, not released.
  EXPECT_FALSE(vq_register_plugin_eventhandler(&host, &data, "other", 0, handler, release, false));
  // A null channel never reaches the host.
  int other = 0;
  host.clearCalls();
  EXPECT_FALSE(vq_register_plugin_eventhandler(&host, &other, nullptr, 0, handler, release, false));
  EXPECT_TRUE(host.calls().empty());
  host.failAll = true;
  EXPECT_FALSE(vq_register_plugin_eventhandler(&host, &other, "x", 0, handler, release, false));
  // Covers the three refusals above: duplicate pointer, null channel and throwing host. After a
  // refused registration the plug-in still owns its data, unlike with the thread, flush and
  // persistence records, where a refused duplicate is released.
  EXPECT_EQ(released, 0);
}

TEST_F(PluginInterfaceTest, ChannelsOfAHandlerAreAddedAndRemoved) {
  static int released;
  released = 0;
  auto handler = [](void*, const char*, trw_underlying_data_t value, const char*) {
    data_t drop(std::move(value));
    return true;
  };
  auto release = [](void*) { ++released; };
  int none = 0;
  EXPECT_FALSE(vq_add_channel_eventhandler(&host, &none, "a"));  // "No such handler found"
  ASSERT_TRUE(vq_register_plugin_eventhandler(&host, &data, "a", 0, handler, release, false));
  EXPECT_TRUE(vq_add_channel_eventhandler(&host, &data, "b"));
  // False here means that the handler lives on, not that the channel was unknown. With channels a
  // and b, removing a leaves b, so the answer is false and nothing is released; removing b takes
  // the last channel, so the answer is true and release runs once.
  EXPECT_FALSE(vq_remove_channel_eventhandler(&host, &data, "a"));
  EXPECT_EQ(released, 0);
  EXPECT_TRUE(vq_remove_channel_eventhandler(&host, &data, "b"));
  EXPECT_EQ(released, 1);
  // Null channel: the whole handler, true also when there is none.
  EXPECT_TRUE(vq_remove_channel_eventhandler(&host, &none, nullptr));
  host.failAll = true;
  EXPECT_FALSE(vq_remove_channel_eventhandler(&host, &data, "a"));
  EXPECT_FALSE(vq_remove_channel_eventhandler(&host, &data, nullptr));
}

TEST_F(PluginInterfaceTest, OneRecordOfEachKindPerPlugin) {
  // Keeps the pointers and not just a count, so that the test can tell whether the refused data or
  // the kept data was released.
  static std::vector<void*> released;
  released.clear();
  auto release = [](void* d) { released.push_back(d); };
  auto ended = [](void*) { return true; };
  auto flush = [](void*, trw_underlying_map_t options) {
    // The flush callback owns the options map it is given and has to free it.
    trw_free_map(options);
    return true;
  };
  auto persistState = [](void*, void**, void**, uint64_t*, uint64_t*) { return true; };
  auto chunkId = [](void*, trw_underlying_custom_t, uint64_t*) { return true; };
  int second = 0;
  EXPECT_TRUE(vq_register_plugin_threadhandler(&host, &data, ended, release));
  EXPECT_FALSE(vq_register_plugin_threadhandler(&host, &second, ended, release));
  EXPECT_TRUE(vq_register_plugin_flushhandler(&host, &data, flush, release));
  EXPECT_FALSE(vq_register_plugin_flushhandler(&host, &second, flush, nullptr));
  EXPECT_TRUE(vq_register_plugin_persistentcallbacks(&host, &data, persistState, chunkId, release));
  EXPECT_FALSE(vq_register_plugin_persistentcallbacks(&host, &second, persistState, chunkId, release));
  // Three second registrations were refused but only two released: the flush one passed a null
  // release function, which must be skipped. The kept records, registered under data, are not
  // released.
  EXPECT_EQ(released, (std::vector<void*>{&second, &second}));

  // Field order of the kept records; the flush record has release before flush.
  const auto& t = host.threadHandlers.at(0);
  EXPECT_EQ(t.data, &data);
  EXPECT_EQ(t.threadEnded, +ended);
  EXPECT_EQ(t.release, +release);
  const auto& f = host.flushHandlers.at(0);
  EXPECT_EQ(f.data, &data);
  EXPECT_EQ(f.unused, nullptr);
  EXPECT_EQ(f.release, +release);
  EXPECT_EQ(f.flush, +flush);
  const auto& p = host.persistenceHandlers.at(0);
  EXPECT_EQ(p.persistState, +persistState);
  EXPECT_EQ(p.chunkId, +chunkId);
  EXPECT_EQ(p.release, +release);

  host.failAll = true;
  EXPECT_FALSE(vq_register_plugin_threadhandler(&host, &data, ended, release));
  EXPECT_FALSE(vq_register_plugin_flushhandler(&host, &data, flush, release));
  EXPECT_FALSE(vq_register_plugin_persistentcallbacks(&host, &data, persistState, chunkId, release));
}

TEST_F(PluginInterfaceTest, QueriesForwardToTheHost) {
  host.contextId = 12;
  host.persistent = true;
  EXPECT_EQ(vq_get_contextid(&host), 12u);
  EXPECT_EQ(vq_get_zavuvivivu_internal(&host), static_cast<void*>(&host));
  // Both calls must reach the host, which hands out the next number each time; an answer
  // remembered by the interface would repeat 1000.
  EXPECT_EQ(vq_persistence_getunique(&host), 1000u);
  EXPECT_EQ(vq_persistence_getunique(&host), 1001u);
  EXPECT_TRUE(vq_persistence_ispersistentzavuvivivu(&host));
  EXPECT_EQ(vq_get_zavuvivivu_services(&host), nullptr);  // a host without an engine
  EXPECT_EQ(host.calls().back(), "getZavuvivivuServices");
  FakeZavuvivivu engine;
  host.internal = static_cast<ZavuvivivuInterface*>(&engine);
  void* services = vq_get_zavuvivivu_services(&host);
  EXPECT_NE(services, nullptr);
  EXPECT_EQ(vq_get_zavuvivivu_services(&host), services);  // one object for every call
  vq_plugin_method_blocking(&host);
  EXPECT_EQ(host.calls().back(), "pluginMethodBlocking");
}

TEST_F(PluginInterfaceTest, QueriesAnswerTheFailureValueWhenTheHostThrows) {
  // Every query stops the host's exception, standard or not, and answers
  // its interface's failure value.
  StandInMThread persistentInstance(true);
  // With these settings the context id and both persistence queries would answer something other
  // than 0 if the host did not throw, so a 0 below really shows the failure path.
  host.currentMThread = &persistentInstance;
  host.persistent = true;
  host.contextId = 12;
  struct Query {
    const char* name;
    uint64_t (*ask)(void* host);  // the answer as a number; 0 is the failure value
  } queries[] = {
      {"vq_get_contextid", [](void* h) { return vq_get_contextid(h); }},
      {"vq_persistence_getunique", [](void* h) { return vq_persistence_getunique(h); }},
      {"vq_get_zavuvivivu_internal",
       [](void* h) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(vq_get_zavuvivivu_internal(h))); }},
      {"vq_get_zavuvivivu_services",
       [](void* h) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(vq_get_zavuvivivu_services(h))); }},
      {"vq_persistence_ispersistentzavuvivivu",
       [](void* h) { return static_cast<uint64_t>(vq_persistence_ispersistentzavuvivivu(h)); }},
      {"vq_persistence_ispersistentmonitor",
       [](void* h) { return static_cast<uint64_t>(vq_persistence_ispersistentmonitor(h)); }},
      {"vq_plugin_method_blocking", [](void* h) {
         // This function returns nothing, so the 0 is made up to fit the table and the check that
         // no exception escapes is the one that counts.
         vq_plugin_method_blocking(h);
         return uint64_t{0};
       }}};
  for (bool nonStandard : {false, true}) {
    // Just one of the two flags is set in each pass, so that each sort of exception is tried by
    // itself.
    host.failAll = !nonStandard;
    host.throwNonStandard = nonStandard;
    for (const Query& q : queries) {
      // Starts at 1, so that a query that throws before assigning also fails the comparison with
      // 0.
      uint64_t answer = 1;
      EXPECT_NO_THROW(answer = q.ask(&host)) << q.name;
      EXPECT_EQ(answer, 0u) << q.name << (nonStandard ? " (non-standard exception)" : "");
    }
  }
}

TEST_F(PluginInterfaceTest, PersistentMonitorNeedsAMonitorInstance) {
  EXPECT_FALSE(vq_persistence_ispersistentmonitor(&host));
  // The answer follows the flag of the instance that is current on the host. The host's own
  // persistent flag is not set in this test, so the two questions stay separate.
  StandInMThread persistentInstance(true);
  StandInMThread plainInstance(false);
  host.currentMThread = &persistentInstance;
  EXPECT_TRUE(vq_persistence_ispersistentmonitor(&host));
  host.currentMThread = &plainInstance;
  EXPECT_FALSE(vq_persistence_ispersistentmonitor(&host));
}

TEST_F(PluginInterfaceTest, ChunkNotificationsAnswerFalseWhenTheHostThrows) {
  // Only the address is passed on; the chunk stays a local variable of the test, and the interface
  // must not free it. The host's record shows that created and deleted carry the id 3, while dirty
  // has none.
  int chunk = 0;
  EXPECT_TRUE(vq_persistence_chunk_dirty(&host, &chunk));
  EXPECT_TRUE(vq_persistence_chunk_created(&host, 3, &chunk));
  EXPECT_TRUE(vq_persistence_chunk_deleted(&host, 3, &chunk));
  EXPECT_EQ(host.calls(), (std::vector<std::string>{"chunkDirty", "chunkCreated 3", "chunkDeleted 3"}));
  host.failAll = true;
  EXPECT_FALSE(vq_persistence_chunk_dirty(&host, &chunk));
  EXPECT_FALSE(vq_persistence_chunk_created(&host, 3, &chunk));
  EXPECT_FALSE(vq_persistence_chunk_deleted(&host, 3, &chunk));
}

TEST_F(PluginInterfaceTest, RecoveredChunkHolderIsNeverFreedHere) {
  trw_underlying_custom_t live = countedHolder();
  // Outside recovery the holder stays the plug-in's.
  EXPECT_TRUE(vq_persistence_chunk_recovered(&host, 1, live));
  EXPECT_EQ(deletions.load(), 0);
  host.recovering = true;
  // From here the host's entry holds the one reference to live: the test does not free it itself,
  // so clearing recoveredChunks at the end must delete it.
  EXPECT_TRUE(vq_persistence_chunk_recovered(&host, 1, live));
  ASSERT_EQ(host.recoveredChunks.count(1), 1u);
  // The same id again: refused, and still not freed.
  trw_underlying_custom_t other = countedHolder();
  EXPECT_FALSE(vq_persistence_chunk_recovered(&host, 1, other));
  host.failAll = true;
  EXPECT_FALSE(vq_persistence_chunk_recovered(&host, 2, other));
  EXPECT_EQ(deletions.load(), 0);
  // Both refusals left this holder with the caller, so the test has to free it. That is the first
  // deletion, and clearing the host's entries makes the second.
  trw_free_custom(other);
  host.recoveredChunks.clear();  // the host's copy goes: the live chunk with it
  EXPECT_EQ(deletions.load(), 2);
}

TEST_F(PluginInterfaceTest, TablesFreeTheirListsOnEveryPath) {
  // Builds new lists for each call, because opening a table uses up the lists it is given, whether
  // it succeeds or not. The third name holds a custom value instead of text, to show that such an
  // element is carried along and written as "(custom)".
  auto names = [] {
    list_t l;
    l.emplace_back("id");
    l.emplace_back("name");
    l.emplace_back(data_t(cx::custom_t<int>(nullptr)));
    return l.release();
  };
  auto types = [] {
    list_t l;
    l.emplace_back("Integer");
    l.emplace_back("String");
    return l.release();
  };
  int untouched = 0;
  void* table = &untouched;
  // Without persistence: true, a null handle.
  EXPECT_TRUE(vq_persistence_opentable(&host, "t", names(), types(), &table));
  EXPECT_EQ(table, nullptr);
  // A null name: false, the handle left alone.
  table = &untouched;
  EXPECT_FALSE(vq_persistence_opentable(&host, nullptr, names(), types(), &table));
  EXPECT_EQ(table, &untouched);
  host.persistent = true;
  EXPECT_TRUE(vq_persistence_opentable(&host, "t", names(), types(), &table));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(host.calls()[1], "openTable t [id,name,(custom)] [Integer,String]");

  // The table was opened with an Integer and a String column. Row 7 holds 5 and "Ann" and fits;
  // row 8 has the text "five" in the Integer column and is refused, so one row remains.
  auto row = [](bool rightKinds) {
    list_t l;
    if (rightKinds) l.emplace_back(5); else l.emplace_back("five");
    l.emplace_back("Ann");
    return l.release();
  };
  EXPECT_TRUE(vq_persistence_updaterow(&host, table, 7, row(true)));
  EXPECT_FALSE(vq_persistence_updaterow(&host, table, 8, row(false)));
  EXPECT_EQ(host.rows.size(), 1u);
  static std::vector<std::string> visited;
  visited.clear();
  EXPECT_TRUE(vq_persistence_visitallrows(&host, table, &untouched, [](const void*, uint64_t id, trw_underlying_vector_t v) {
    // The cast reads the raw vector as a list without taking it over; wrapping it in an owning
    // list would free the host's row when the visitor returns. Row 7 with "Ann" at index 1 gives
    // "7:Ann".
    visited.push_back(std::to_string(id) + ":" + reinterpret_cast<const list_t&>(v)[1].raw().payload.string);
    return true;
  }));
  EXPECT_EQ(visited, std::vector<std::string>{"7:Ann"});
  EXPECT_TRUE(vq_persistence_removerow(&host, table, 7));
  EXPECT_TRUE(host.rows.empty());

  host.failAll = true;
  // Points the handle at a known address again, to show that a failed open does not write to it. A
  // successful open without persistence does write: it stores null.
  table = &untouched;
  EXPECT_FALSE(vq_persistence_opentable(&host, "t", names(), types(), &table));
  EXPECT_EQ(table, &untouched);
  EXPECT_FALSE(vq_persistence_updaterow(&host, table, 7, row(true)));
  EXPECT_FALSE(vq_persistence_removerow(&host, table, 7));
  EXPECT_FALSE(vq_persistence_visitallrows(&host, table, nullptr, nullptr));
  // Leak checking under the sanitizers shows that every list above was freed.
}

// A null handle gives the same failure answers as a throwing host, and the ownership rules still
// hold: both values sent are freed although no host ever sees them.
TEST_F(PluginInterfaceTest, NullHostHandleAnswersAsAFailure) {
  EXPECT_FALSE(vq_send_data(nullptr, "", countedValue(), "c"));
  EXPECT_FALSE(vq_send_data_ctx(nullptr, "", countedValue(), 1));
  EXPECT_EQ(deletions.load(), 2);
  vq_plugin_method_blocking(nullptr);
  EXPECT_FALSE(vq_register_plugin_threadhandler(nullptr, &data, nullptr, nullptr));
  EXPECT_EQ(vq_get_contextid(nullptr), 0u);
  EXPECT_EQ(vq_get_zavuvivivu_internal(nullptr), nullptr);
  EXPECT_EQ(vq_get_zavuvivivu_services(nullptr), nullptr);
  EXPECT_EQ(vq_persistence_getunique(nullptr), 0u);
  EXPECT_FALSE(vq_persistence_ispersistentzavuvivivu(nullptr));
  EXPECT_FALSE(vq_persistence_ispersistentmonitor(nullptr));
  void* table = nullptr;
  list_t names;
  // Holds a real allocation, so that leak checking would notice if the names were not freed when
  // the host is null. The zeroed types vector owns nothing.
  names.emplace_back(data_t(cx::custom_t<int>(new int(3))));
  EXPECT_FALSE(vq_persistence_opentable(nullptr, "t", names.release(), trw_underlying_vector_t{}, &table));
}

// Run under TSan: the interface keeps no state of its own.
TEST_F(PluginInterfaceTest, SendsFromManyThreadsAreIndependent) {
  // No channel is subscribed, so each send answers true and leaves its value to be freed by the
  // interface: 8 threads with 200 sends give 1600 true answers and 1600 deletions.
  constexpr int kThreads = 8;
  constexpr int kSends = 200;
  std::vector<std::thread> threads;
  std::atomic<int> sent{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kSends; ++i)
        if (vq_send_data(&host, "", countedValue(), "unsubscribed")) ++sent;
    });
  // The threads use the host and the counter by reference, so they must be joined before the
  // totals are read and before these variables go away.
  for (auto& t : threads) t.join();
  EXPECT_EQ(sent.load(), kThreads * kSends);
  EXPECT_EQ(deletions.load(), kThreads * kSends);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::testsupport
