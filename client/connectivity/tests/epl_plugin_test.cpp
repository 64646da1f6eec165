// The plug-in side of the C++ ROZ plug-in interface (eplplugin/epl_plugin.h)
// against a stand-in host: generated signature texts, the wrappers'
// argument and result conversions, the exported entry points' failure
// rules, and the engine handle's operations, adaptors and persistent
// chunks.
#include "eplplugin/epl_plugin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "PluginLogCapture.h"
#include "StandInPluginHost.h"
#include "connectivity/vq_version.h"

namespace com::veloq::epl10_11_1 {
namespace {

using com::veloq::zavuvivivu::testsupport::PluginLogCapture;
using com::veloq::zavuvivivu::testsupport::StandInPluginHost;

struct Thing {
  long value = 3;
};
struct Other {};

class Sample : public EPLPlugin<Sample> {
 public:
  Sample() : EPLPlugin("Sample") {}

  long prepare(const char* a, const char* b) { return static_cast<long>(std::strlen(a) + std::strlen(b)); }
  void send(const char*, const char*, bool, long) {}
  void none() {}
  custom_t<Thing> snapshot() { return custom_t<Thing>(new Thing()); }
  bool has(const custom_t<Thing>& chunk, const char*) { return chunk.get() != nullptr; }
  long persist(const custom_t<Thing>&, double) { return 0; }
  std::string field(const custom_t<Thing>& chunk, long, long) { return std::to_string(chunk->value); }
  long stringAndInteger(const char* text, long n) { return static_cast<long>(std::strlen(text)) + n; }
  double half(double x) const { return x / 2; }
  const char* nothingToSay() { return nullptr; }
  long refuse() { throw std::runtime_error("no way"); }
  long throwInt() { throw 42; }

  static void initialize(MethodData<Sample>& methods) {
    methods.add<&Sample::prepare>("prepare");
    methods.add<&Sample::none>("none", true);
    methods.add<&Sample::has>("has", "action<chunk, string> returns boolean@");
  }
};

// Its initialize fails after three records.
class FailingInit : public EPLPlugin<FailingInit> {
 public:
  FailingInit() : EPLPlugin("FailingInit") {}
  void none() {}
  static void initialize(MethodData<FailingInit>& methods) {
    for (const char* name : {"a", "b", "c"}) methods.add<&FailingInit::none>(name);
    throw std::runtime_error("boom");
  }
};

// Its constructor fails.
class FailingCreate : public EPLPlugin<FailingCreate> {
 public:
  FailingCreate() : EPLPlugin("FailingCreate") { throw 7; }
  static void initialize(MethodData<FailingCreate>&) {}
};

template <auto method>
std::string signatureOf() {
  char* text = Wrap<Sample, decltype(method)>::signature();
  std::string copy(text);
  std::free(text);
  return copy;
}

TEST(EPLPluginSignatureTest, GeneratedTextsNameEveryParameterWithoutBlanks) {
  const std::pair<std::string, const char*> cases[] = {
      {signatureOf<&Sample::prepare>(), "action<string,string> returns integer"},
      {signatureOf<&Sample::send>(), "action<string,string,boolean,integer>"},
      {signatureOf<&Sample::none>(), "action<>"},
      {signatureOf<&Sample::snapshot>(), "action<> returns chunk"},
      {signatureOf<&Sample::has>(), "action<chunk,string> returns boolean"},
      {signatureOf<&Sample::persist>(), "action<chunk,float> returns integer"},
      {signatureOf<&Sample::field>(), "action<chunk,integer,integer> returns string"},
      {signatureOf<&Sample::half>(), "action<float> returns float"},
  };
  for (const auto& [generated, expected] : cases) EXPECT_EQ(generated, expected);
  EXPECT_EQ(get_arg_types<>::args(), "");
}

// One call through the exported call entry: its answer and the result.
struct Call {
  bool succeeded;
  data_t result;
};

template <auto method>
Call call(list_t&& arguments) {
  Sample plugin;
  trw_underlying_data_t slot;
  const bool ok = detail::Exports<Sample>::call(
      &plugin, reinterpret_cast<void*>(&Wrap<Sample, decltype(method)>::template of<method>), arguments.raw(), &slot);
  return {ok, data_t(std::move(slot))};
}

template <typename... V>
list_t listOf(V&&... values) {
  list_t list;
  (list.emplace_back(std::forward<V>(values)), ...);
  return list;
}

std::string text(const data_t& value) { return com::tarnwell::connectivity10_11_1::get<std::string>(value); }

TEST(EPLPluginCallTest, ArgumentsAreReadInOrderByTheirKindsAndFailuresAnswerTheirTexts) {
  EXPECT_EQ(text(call<&Sample::stringAndInteger>(listOf("abc")).result), "Out of bounds");
  const Call wrongKind = call<&Sample::stringAndInteger>(listOf(1L, 2L));
  EXPECT_FALSE(wrongKind.succeeded);
  EXPECT_EQ(text(wrongKind.result), "Incorrect type in get (you asked for string but it's actually integer)");
  const Call extra = call<&Sample::stringAndInteger>(listOf("ab", 3L, true));
  EXPECT_TRUE(extra.succeeded) << "elements past the parameters are ignored";
  EXPECT_EQ(com::tarnwell::connectivity10_11_1::get<long>(extra.result), 5);
  EXPECT_EQ(text(call<&Sample::half>(listOf(4L)).result),
            "Incorrect type in get (you asked for double but it's actually integer)");
  EXPECT_EQ(text(call<&Sample::has>(listOf(data_t(), "x")).result), "Get from empty");
  // A chunk of another plug-in passes the get: the plug-in checks kinds itself.
  EXPECT_TRUE(call<&Sample::has>(listOf(custom_t<Other>(new Other()), "x")).succeeded);
  EXPECT_EQ(text(call<&Sample::field>(listOf(custom_t<Thing>(new Thing()), 1L, 2L)).result), "3");
  const Call none = call<&Sample::none>(list_t());
  EXPECT_TRUE(none.succeeded);
  EXPECT_EQ(none.result.type(), trw_empty);
}

TEST(EPLPluginCallTest, WhatAMemberThrowsOrANullTextBecomesTheCallsFailureText) {
  const Call refused = call<&Sample::refuse>(list_t());
  EXPECT_FALSE(refused.succeeded);
  EXPECT_EQ(refused.result.type(), trw_string) << "an owned copy";
  EXPECT_EQ(text(refused.result), "no way");
  EXPECT_EQ(text(call<&Sample::throwInt>(list_t()).result), "Unknown exception");
  EXPECT_EQ(text(call<&Sample::nothingToSay>(list_t()).result),
            "Cannot use a null char* as a data_t value (consider using an empty data_t() instead)");
}

// --- entry points ---

class EPLPluginEntryTest : public ::testing::Test {
 protected:
  StandInPluginHost host;
  PluginLogCapture log;
};

TEST_F(EPLPluginEntryTest, InitializeHandsOverTheRecordsWithAZeroedTerminator) {
  VeloqEPLMethodData* records = detail::Exports<Sample>::initialize(&host, "Sample");
  ASSERT_NE(records, nullptr);
  EXPECT_EQ(EPLPlugin<Sample>::zavuvivivu.getHost(), &host);
  EXPECT_STREQ(records[0].name, "prepare");
  EXPECT_STREQ(records[0].signature, "action<string,string> returns integer");
  EXPECT_EQ(records[1].blocking, 1);
  EXPECT_STREQ(records[2].signature, "action<chunk, string> returns boolean@");
  EXPECT_EQ(records[3].wrapper, nullptr);
  EXPECT_EQ(records[3].name, nullptr);
  EXPECT_EQ(records[3].signature, nullptr);
  EXPECT_EQ(records[3].blocking, 0);
  detail::Exports<Sample>::freeMetadata(records);
  // A table that is the terminator alone frees only the array.
  detail::Exports<Sample>::freeMetadata(new VeloqEPLMethodData[1]{{nullptr, nullptr, nullptr, 0}});
}

TEST_F(EPLPluginEntryTest, FailuresOfInitializeAndCreateAreLoggedAndAnswerNull) {
  EXPECT_EQ(detail::Exports<FailingInit>::initialize(&host, "FailingInit"), nullptr);
  EXPECT_EQ(detail::Exports<FailingCreate>::create("FailingCreate"), nullptr);
  const std::vector<std::string> errors = log.messages("ERROR");
  EXPECT_NE(std::find(errors.begin(), errors.end(), "<FailingInit> Failed to initialize plugin FailingInit : boom"),
            errors.end());
  EXPECT_NE(std::find(errors.begin(), errors.end(), "<FailingCreate> Failed to create plugin instance FailingCreate"),
            errors.end());
  void* made = detail::Exports<Sample>::create("Sample");
  ASSERT_NE(made, nullptr);
  detail::Exports<Sample>::destroy(made);
  detail::Exports<Sample>::destroy(nullptr);
}

// --- the engine handle ---

class CountedFlush : public QueueFlushHandler {
 public:
  CountedFlush(int* flushes, int* deletions) : flushes_(flushes), deletions_(deletions) {}
  ~CountedFlush() override { ++*deletions_; }
  void flushAllQueues() override { ++*flushes_; }

 private:
  int* flushes_;
  int* deletions_;
};

TEST_F(EPLPluginEntryTest, ASecondFlushHandlerIsDeletedInsideTheRefusedRegistration) {
  PersistentZavuvivivuInterface zavuvivivu(&host);
  int flushes = 0, firstDeleted = 0, secondDeleted = 0;
  zavuvivivu.registerQueueFlushHandler(new CountedFlush(&flushes, &firstDeleted));
  try {
    zavuvivivu.registerQueueFlushHandler(new CountedFlush(&flushes, &secondDeleted));
    ADD_FAILURE() << "registered twice";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to register QueueFlushHandler");
    EXPECT_EQ(secondDeleted, 1) << "deleted before the registration returned";
  }
  ASSERT_EQ(host.flushHandlers.size(), 1u);
  const auto& kept = host.flushHandlers.front();
  kept.flush(kept.data, map_t().release());
  EXPECT_EQ(flushes, 1);
  EXPECT_EQ(firstDeleted, 0);
}

TEST_F(EPLPluginEntryTest, EveryRefusedOperationThrowsItsOwnText) {
  PersistentZavuvivivuInterface zavuvivivu(&host);
  PersistentZavuvivivuInterface::PersistentTable table(&host, nullptr);
  host.failAll = true;
  int chunk = 0;
  struct Visitor {
    bool operator()(uint64_t, const list_t&) { return true; }
  } visitor;
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[&] { zavuvivivu.sendEventTo("E()", 1); }, "Failed to send event to context"},
      {[&] { zavuvivivu.chunkCreated(&chunk, 1); }, "Failed to mark chunk created"},
      {[&] { zavuvivivu.chunkDirty(&chunk); }, "Failed to mark chunk dirty"},
      {[&] { zavuvivivu.chunkDeleted(&chunk, 1); }, "Failed to mark chunk deleted"},
      {[&] { zavuvivivu.chunkRecovered(1, custom_t<Thing>(new Thing())); }, "Failed to mark chunk created"},
      {[&] { zavuvivivu.openTable("t", listOf("a"), listOf("String")); }, "Failed to open table"},
      {[&] { table.updateRow(1, listOf("v")); }, "Failed to update row"},
      {[&] { table.removeRow(1); }, "Failed to remove row"},
      {[&] { table.visitAllRows(visitor); }, "Failed to visit rows"},
      {[&] { zavuvivivu.registerThreadEndedHandler(nullptr); }, "Failed to register ThreadEndedHandler"},
      {[&] { zavuvivivu.checkZavuvivivuVersion("9.9"); },
       "Incorrect zavuvivivu version, expecting 9.9 but actually " VQ_ZAVUVIVIVU_FULL_VERSION},
      {[&] { zavuvivivu.sendEventTo(nullptr, 1); },
       "Cannot use a null char* as a data_t value (consider using an empty data_t() instead)"},
  };
  for (const auto& [operation, expected] : cases) {
    try {
      operation();
      ADD_FAILURE() << "no failure for " << expected;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), expected);
    }
  }
  host.failAll = false;
  zavuvivivu.checkZavuvivivuVersion(VQ_ZAVUVIVIVU_FULL_VERSION);
}

class Throwing : public QueueFlushHandler, public ThreadEndedHandler {
 public:
  explicit Throwing(bool standard) : standard_(standard) {}
  void flushAllQueues() override { fail(); }
  void threadEnded() override { fail(); }

 private:
  void fail() {
    if (standard_) throw std::runtime_error("bad");
    throw 1;
  }
  bool standard_;
};

TEST_F(EPLPluginEntryTest, AdaptorsAnswerFalseAndLogWhatTheirHandlersThrow) {
  for (bool standard : {true, false}) {
    Throwing handler(standard);
    EXPECT_FALSE(PersistentZavuvivivuInterface::callQueueFlushHandler(static_cast<QueueFlushHandler*>(&handler),
                                                                      map_t().release()));
    EXPECT_FALSE(ZavuvivivuInterface::callThreadEndedHandler(static_cast<ThreadEndedHandler*>(&handler)));
  }
  const std::vector<std::string> errors = log.messages("ERROR");
  for (const char* line : {"Caught exception in ROZ plugin flush-queue handler: bad",
                           "Caught unknown exception in ROZ plugin flush-queue handler",
                           "Caught exception in ROZ plugin thread-ended handler: bad",
                           "Caught unknown exception in ROZ plugin thread-ended handler"})
    EXPECT_NE(std::find(errors.begin(), errors.end(), line), errors.end()) << line;
  struct Throws {
    bool operator()(uint64_t, const list_t&) { throw std::runtime_error("row"); }
  } visitor;
  list_t row = listOf("a");
  EXPECT_FALSE(detail::applyRowVisitor<Throws>(&visitor, 1, row.raw()));
  EXPECT_EQ(row.size(), 1u) << "the row stays the engine's";
}

class Chunk : public PersistentChunk<Chunk> {
 public:
  explicit Chunk(const PersistentZavuvivivuInterface& zavuvivivu) : PersistentChunk(zavuvivivu) {}
  Chunk(const PersistentZavuvivivuInterface& zavuvivivu, uint64_t id) : PersistentChunk(zavuvivivu, id) {}
};

TEST_F(EPLPluginEntryTest, APersistentChunkWhoseDeletionOrRecoveryIsRefusedIsLoggedOrFailsCleanly) {
  PersistentZavuvivivuInterface zavuvivivu(&host);
  auto* chunk = new Chunk(zavuvivivu);
  const uint64_t id = chunk->getObjectID();
  const std::vector<std::string> calls = host.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "chunkCreated " + std::to_string(id)), calls.end());
  host.failAll = true;
  delete chunk;
  const std::vector<std::string> errors = log.messages("ERROR");
  EXPECT_NE(
      std::find(errors.begin(), errors.end(), "Failed to mark chunk deleted (object id " + std::to_string(id) + ")"),
      errors.end());
  // A refused recovery fails the construction: its holder goes, and the
  // object is freed once, by the failed construction.
  try {
    new Chunk(zavuvivivu, 77);
    ADD_FAILURE() << "recovered";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to mark chunk created");
  }
}

}  // namespace
}  // namespace com::veloq::epl10_11_1
