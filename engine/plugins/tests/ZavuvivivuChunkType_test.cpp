// The chunk type and its values: text and data forms, what cannot become a
// chunk, and chunks of the older interface, which are copied and deleted
// inside a plug-in context of their plug-in type. Chunks that C++ plug-ins
// return and take back are the binding's tests.
#include "plugins/ZavuvivivuChunkType.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "connectivity/data_t.h"
#include "connectivity/get.h"
#include "connectivity/list_t.h"
#include "connectivity/map_t.h"
#include "eplplugin/VQ_Plugin.h"
#include "execution/MThread.h"
#include "plugins/PluginContext.h"
#include "plugins/ZavuvivivuChunk.h"
#include "testsupport/BuiltinTypes.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/ValueTextHelpers.h"
#include "execution/CorrObjBaseConstructorArgs.h"
#include "types/NameStore.h"

namespace com::veloq::zavuvivivu {
namespace {

using com::tarnwell::connectivity10_11_1::data_t;
using com::tarnwell::connectivity10_11_1::list_t;
using com::tarnwell::connectivity10_11_1::map_t;
using testsupport::thrownBy;

// Where a RecordingChunk's copy and deletion ran: the plug-in type of the
// current plug-in context (null outside any), one entry per event.
struct ChunkEvents {
  std::vector<ZavuvivivuPluginType*> copiedIn;
  std::vector<ZavuvivivuPluginType*> deletedIn;
};

// Null stands for running outside a plug-in context, so an event recorded there still leaves an
// entry and cannot pass unnoticed.
ZavuvivivuPluginType* currentPluginType() {
  PluginContext* context = PluginContext::current();
  return context == nullptr ? nullptr : context->getPluginType();
}

// Reports into a ChunkEvents that lives outside the chunk, so the record can still be read after
// the chunk has been deleted.
class RecordingChunk : public VQ_Chunk {
 public:
  explicit RecordingChunk(ChunkEvents& events) : events_(events) {}
  ~RecordingChunk() override { events_.deletedIn.push_back(currentPluginType()); }
  VQ_Chunk* copy(const VQ_Context&) const override {
    events_.copiedIn.push_back(currentPluginType());
    // The copy reports to the same record as the original, so the deletions of both end up in one
    // list.
    return new RecordingChunk(events_);
  }

 private:
  // The record has to outlive the chunk and its copies; the test declares it before creating any
  // of them.
  ChunkEvents& events_;
};

class ZavuvivivuChunkTypeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NameStore::makingBuiltins = false;
    testsupport::initialiseTypesOnce();
    NameStore::Locker locked;
    // Two distinct types, so that one can own a chunk while the other tries to replace it. They
    // are created and deleted under the name store's lock.
    pluginType_ = new testsupport::FakePluginType("chunkOwner");
    otherType_ = new testsupport::FakePluginType("chunkOther");
  }
  // A test has to delete its chunk values before this runs: a held chunk is deleted in its plug-in
  // type's context, and that type is gone afterwards.
  void TearDown() override {
    NameStore::Locker locked;
    delete pluginType_;
    delete otherType_;
  }

  // Made with nullArgs, the value has no owning thread to free it, so the caller has to call del()
  // on it.
  static ZavuvivivuValue emptyChunk() {
    ZavuvivivuValue v;
    ZavuvivivuType::chunkType->initialise(v, ZavuvivivuObjectBase::nullArgs);
    return v;
  }
  // The cast is unchecked, so the value has to come from the chunk type.
  static ZavuvivivuChunk* chunkOf(ZavuvivivuValue v) { return static_cast<ZavuvivivuChunk*>(v.o); }
  // What parsing datum as a chunk throws, for pluginType (null: none).
  static testsupport::Thrown parseRefusal(const data_t& datum, ZavuvivivuPluginType* pluginType) {
    // The plug-in type is not a constructor argument and is filled in afterwards; it decides which
    // of the two refusals the parser gives.
    ZavuvivivuType::DataParseArgs args(datum, ZavuvivivuObjectBase::nullArgs, false);
    args.pluginType = pluginType;
    ZavuvivivuValue out;
    return thrownBy([&] { ZavuvivivuType::chunkType->parse(out, args); });
  }

  testsupport::FakePluginType* pluginType_ = nullptr;
  testsupport::FakePluginType* otherType_ = nullptr;
};

TEST_F(ZavuvivivuChunkTypeTest, IsTheBuiltinTypeChunk) {
  ASSERT_NE(ZavuvivivuType::chunkType, nullptr);
  EXPECT_EQ(ZavuvivivuType::chunkType->getFullName(), "chunk");
  ZavuvivivuValue v = emptyChunk();
  EXPECT_FALSE(v.o->isSet());
  EXPECT_EQ(chunkOf(v)->getPluginType(), nullptr);
  // Deleting a value that never received a chunk has to work as well.
  v.o->del(nullptr);
}

TEST_F(ZavuvivivuChunkTypeTest, NeverReadFromText) {
  const auto refused = thrownBy([] { testsupport::parseText(ZavuvivivuType::chunkType, "chunk"); });
  EXPECT_EQ(refused.message, "Illegal to try to send a chunk into a zavuvivivu");
  EXPECT_EQ(refused.type, "OtherInternalException");
}

TEST_F(ZavuvivivuChunkTypeTest, DataFormsOfAChunkNotForAPlugin) {
  ZavuvivivuValue v = emptyChunk();
  ZavuvivivuType::DataSerialiseArgs placeholder;
  // The same unset value yields the placeholder with this flag and throws without it, so the flag
  // takes effect before the check that a chunk is present.
  placeholder.placeholderForms = true;
  data_t text = ZavuvivivuType::chunkType->toData(v, nullptr, placeholder);
  EXPECT_STREQ(com::tarnwell::connectivity10_11_1::get<const char*>(text), ZavuvivivuChunkType::kPlaceholder);
  const auto unset = thrownBy([&] { ZavuvivivuType::chunkType->toData(v, nullptr, {}); });
  EXPECT_EQ(unset.message, "Usage of uninitialised chunk");
  EXPECT_EQ(unset.type, "PluginException");
  v.o->del(nullptr);
}

TEST_F(ZavuvivivuChunkTypeTest, OnlyAPluginsCustomValueBecomesAChunk) {
  // Without a plug-in type the datum is refused outright, and the message does not mention its
  // kind.
  const auto outside = parseRefusal(data_t("x"), nullptr);
  EXPECT_EQ(outside.message, "Can't send chunk / custom data into the zavuvivivu");
  EXPECT_EQ(outside.type, "OtherInternalException");

  struct Case {
    data_t datum;
    const char* kind;
  };
  // Owned and borrowed strings are different data_t forms but share one name in the message. For
  // int64_t{3} the text is "Couldn't parse a chunk (integer instead of custom_t)".
  Case cases[] = {{data_t(), "empty"},           {data_t(true), "boolean"},
                  {data_t(1.5), "double"},       {data_t(int64_t{3}), "integer"},
                  {data_t(trw_underlying_decimal_t{}), "decimal"},
                  {data_t("s"), "string"},       {data_t::borrowed("s"), "string"},
                  {data_t(list_t()), "list"},    {data_t(map_t()), "map"}};
  for (const Case& c : cases) {
    const auto refused = parseRefusal(c.datum, pluginType_);
    EXPECT_EQ(refused.message, std::string("Couldn't parse a chunk (") + c.kind + " instead of custom_t)");
    EXPECT_EQ(refused.type, "OtherInternalException") << c.kind;
  }
}

TEST_F(ZavuvivivuChunkTypeTest, AnOlderInterfaceChunkIsCopiedAndDeletedInItsPluginsContext) {
  ChunkEvents events;
  ZavuvivivuValue v = emptyChunk();
  auto* held = new RecordingChunk(events);
  // Nothing was held before, so setChunk() returns null. From here on the value owns the chunk and
  // deletes it along with itself.
  EXPECT_EQ(chunkOf(v)->setChunk(pluginType_, held), nullptr);
  EXPECT_TRUE(v.o->isSet());

  // Another plug-in may not take it over; nothing changes.
  auto* intruder = new RecordingChunk(events);
  // The refusal comes before ownership passes, so the intruder still belongs to the test, which
  // deletes it below.
  const auto refused = thrownBy([&] { chunkOf(v)->setChunk(otherType_, intruder); });
  EXPECT_EQ(refused.message, "Attempt to modify a different plug-in's chunk");
  EXPECT_EQ(chunkOf(v)->getChunk(), held);
  delete intruder;
  // The intruder was deleted outside any context and left a null entry, which would upset the
  // exact comparison at the end.
  events.deletedIn.clear();

  // Room for "chunk " (6), a 64-bit address such as 0x with 16 digits (18) and the terminator: 25
  // of the 32 bytes.
  char address[32];
  std::snprintf(address, sizeof address, "chunk %p", static_cast<void*>(held));
  EXPECT_EQ(testsupport::printValue(ZavuvivivuType::chunkType, v), address);
  // A C++ ROZ plug-in cannot take it.
  EXPECT_EQ(thrownBy([&] { ZavuvivivuType::chunkType->toData(v, nullptr, {}); }).message,
            "Chunks passed between different plugins");

  ZavuvivivuObjectBase* copy = v.o->copyAcyclic(ZavuvivivuObjectBase::nullArgs);
  EXPECT_EQ(events.copiedIn, std::vector<ZavuvivivuPluginType*>{pluginType_});
  auto* copied = static_cast<ZavuvivivuChunk*>(copy);
  EXPECT_EQ(copied->getPluginType(), pluginType_);
  EXPECT_NE(copied->getChunk(), nullptr);
  // The plug-in's own copy() made a second chunk. Were the pointer shared, the two deletions below
  // would free it twice.
  EXPECT_NE(copied->getChunk(), held);

  copy->del(nullptr);
  v.o->del(nullptr);
  EXPECT_EQ(events.deletedIn, (std::vector<ZavuvivivuPluginType*>{pluginType_, pluginType_}));
  // The contexts entered for copying and deleting have been left again.
  EXPECT_EQ(PluginContext::current(), nullptr);
}

// A chunk whose plug-in refuses to copy it.
class UncopiableChunk : public VQ_Chunk {
 public:
  // The counter is the test's, so it can be read once the chunk no longer exists.
  explicit UncopiableChunk(int& deletes) : deletes_(deletes) {}
  ~UncopiableChunk() override { ++deletes_; }
  VQ_Chunk* copy(const VQ_Context&) const override { throw VQ_PluginException("cannot copy"); }

 private:
  int& deletes_;
};

TEST_F(ZavuvivivuChunkTypeTest, AFailedCopyLeavesTheOwnerNothingOfIt) {
  int deletes = 0;
  {
    MThread owner(nullptr, nullptr, false);
    // Unlike nullArgs, these arguments name an owner, so the objects made with them go on its list
    // and the test calls no del() itself.
    const CorrObjBaseConstructorArgs args(&owner);
    ZavuvivivuValue v;
    ZavuvivivuType::chunkType->initialise(v, args);
    chunkOf(v)->setChunk(pluginType_, new UncopiableChunk(deletes));
    // The plug-in's exception text comes through unchanged.
    EXPECT_EQ(thrownBy([&] { v.o->copyAcyclic(args); }).message, "cannot copy");
  }  // the owner frees what its object list holds: the original alone
  // 0 would mean that the original was never freed, 2 that the abandoned copy had kept the same
  // chunk pointer and freed it as well.
  EXPECT_EQ(deletes, 1);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
