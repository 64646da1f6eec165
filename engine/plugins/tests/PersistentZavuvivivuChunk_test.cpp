// Chunk values of persistent monitor instances holding chunks of the older
// C++ interface: their rows in "+chunks", the refusal of chunks that cannot
// persist, and recovery, also from rows a damaged store left unreadable.
// Custom chunks of C++ ROZ plug-ins are the binding's tests.
#include "plugins/PersistentZavuvivivuChunk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "eplplugin/VQ_Plugin.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "logging/LoggingService.h"
#include "execution/MThreadRecoverer.h"
#include "plugins/PluginContext.h"
#include "plugins/ZavuvivivuChunkType.h"
#include "runtime/ObjectCounter.h"
#include "runtime/Table.h"
#include "testsupport/BuiltinTypes.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/SnapshotStore.h"
#include "testsupport/ValueTextHelpers.h"
#include "types/NameStore.h"

namespace com::veloq::zavuvivivu {
namespace {

using persistence::TypedValuesImpl;
using testsupport::thrownBy;

// A persistent chunk of the older interface; counts its deletions, persists
// and unpersists where asked (an unpersist after the deletion counts as
// none).
struct StoredChunk : VQ_PersistentChunk {
  StoredChunk(uint64_t id, int* deletions, int* persists = nullptr, int* unpersists = nullptr)
      : VQ_PersistentChunk(id), deletions(deletions), persists(persists), unpersists(unpersists) {}
  ~StoredChunk() override {
    if (deletions != nullptr) ++*deletions;
  }
  VQ_Chunk* copy(const VQ_Context&) const override { return new StoredChunk(id, deletions, persists, unpersists); }
  void persist(const VQ_PersistentContext&) const override {
    if (persists != nullptr) ++*persists;
  }
  void unpersist() override {
    if (unpersists != nullptr && (deletions == nullptr || *deletions == 0)) ++*unpersists;
  }
  int* deletions;
  int* persists;
  int* unpersists;
};

struct PlainChunk : VQ_Chunk {
  VQ_Chunk* copy(const VQ_Context&) const override { return new PlainChunk; }
};

ZavuvivivuChunkType* chunkType() { return ZavuvivivuChunkType::get(); }

class PersistentZavuvivivuChunkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NameStore::makingBuiltins = false;
    testsupport::initialiseTypesOnce();
    {
      NameStore::Locker locked;
      pluginType_ = new testsupport::FakePluginType("storedChunks");
    }
    store_ = std::make_unique<testsupport::SnapshotStore>();
    chunkType()->initPersistenceSchema();
    ASSERT_NE(chunkType()->table, nullptr);
    owner_ = std::make_unique<MThread>(nullptr, nullptr, true);
    owner_->setObjId(Context::nextObjId.fetch_add(1));
  }
  void TearDown() override {
    owner_.reset();
    // The table belongs to this test's store.
    chunkType()->table.reset();
    store_.reset();
    PluginContext::clearRecoveredChunks();
    NameStore::Locker locked;
    delete pluginType_;
  }

  ZavuvivivuChunk* newChunk(MThread* owner) {
    ZavuvivivuValue v;
    chunkType()->initialise(v, MThread::getCorrObjConsArgs(owner));
    return static_cast<ZavuvivivuChunk*>(v.o);
  }
  // The stored rows of object id: header (owner, id), then "chunkId".
  std::vector<TypedValuesImpl<8, 3>> rowsOf(uint64_t objectId) {
    std::vector<TypedValuesImpl<8, 3>> found;
    for (auto& row : store_->rows("+chunks")) {
      if (row[1].u == objectId) found.push_back(row);
    }
    return found;
  }

  testsupport::FakePluginType* pluginType_ = nullptr;
  std::unique_ptr<testsupport::SnapshotStore> store_;
  // Ends before the plug-in type: its chunks are deleted in that type.
  std::unique_ptr<MThread> owner_;
};

TEST_F(PersistentZavuvivivuChunkTest, ChunksOfPersistentInstancesKeepTheirPluginsIdInTheirRow) {
  auto* chunk = dynamic_cast<PersistentZavuvivivuChunk*>(newChunk(owner_.get()));
  ASSERT_NE(chunk, nullptr);
  EXPECT_FALSE(chunk->isPersisted());
  store_->snapshot({owner_.get()});
  auto rows = rowsOf(chunk->getObjId());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].u, owner_->getObjId());
  EXPECT_EQ(rows[0][2].u, 0u) << "no chunk held";
  EXPECT_TRUE(chunk->isPersisted());

  EXPECT_EQ(chunk->setChunk(pluginType_, new StoredChunk(55, nullptr)), nullptr);
  store_->snapshot({owner_.get()});
  rows = rowsOf(chunk->getObjId());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][2].u, 55u) << "the change marked it dirty";

  // A chunk that cannot persist is refused and changes nothing.
  PlainChunk plain;
  EXPECT_EQ(thrownBy([&] { chunk->setChunk(pluginType_, &plain); }).message,
            "Cannot set a non-persistent chunk in a persistent monitor");
  EXPECT_EQ(dynamic_cast<StoredChunk*>(chunk->getChunk())->id, 55u);

  // The memory profile counts it once, with the size of every chunk.
  memprofiler::ObjectCounter counter;
  chunk->estimateSizeCount(counter);
  chunk->estimateSizeCount(counter);
  EXPECT_EQ(counter.count("chunk"), 1u);
  EXPECT_EQ(counter.bytes("chunk"), sizeof(ZavuvivivuChunk));
  chunk->setIndex(0);
}

// The owner's end deletes the plug-in's chunk once; a chunk that had been
// written is first told to drop its written state, one never written is
// not.
TEST_F(PersistentZavuvivivuChunkTest, TheOwnersEndDeletesThePluginsChunk) {
  for (bool snapshot : {true, false}) {
    int deletions = 0, unpersists = 0;
    {
      MThread scoped{nullptr, nullptr, true};
      scoped.setObjId(Context::nextObjId.fetch_add(1));
      newChunk(&scoped)->setChunk(pluginType_, new StoredChunk(56, &deletions, nullptr, &unpersists));
      if (snapshot) store_->snapshot({&scoped});
    }
    EXPECT_EQ(deletions, 1) << snapshot;
    EXPECT_EQ(unpersists, snapshot ? 1 : 0) << snapshot;
  }
}

TEST_F(PersistentZavuvivivuChunkTest, ACollectedChunkIsNoLongerPersistedAsDirty) {
  int deletions = 0, persists = 0;
  auto* held = new StoredChunk(82, &deletions, &persists);
  newChunk(owner_.get())->setChunk(pluginType_, held);
  owner_->dirtyChunk(held);
  // A dirty chunk that no value holds is persisted, once.
  StoredChunk loose(83, nullptr, &persists);
  owner_->dirtyChunk(&loose);

  owner_->reallygc();  // nothing reaches the chunk value
  EXPECT_EQ(deletions, 1);
  store_->snapshot({owner_.get()});
  EXPECT_EQ(persists, 1) << "the deleted chunk was not reached";
}

TEST_F(PersistentZavuvivivuChunkTest, PlainInstancesAndAClosedTableGivePlainChunks) {
  MThread plain{nullptr, nullptr, false};
  EXPECT_EQ(dynamic_cast<PersistentZavuvivivuChunk*>(newChunk(&plain)), nullptr);
  auto open = std::move(chunkType()->table);
  EXPECT_EQ(dynamic_cast<PersistentZavuvivivuChunk*>(newChunk(owner_.get())), nullptr);
  chunkType()->table = std::move(open);

  // A copy follows its construction arguments.
  ZavuvivivuChunk* persistent = newChunk(owner_.get());
  ZavuvivivuObjectBase* copy = persistent->copyAcyclic(MThread::getCorrObjConsArgs(&plain));
  EXPECT_EQ(dynamic_cast<PersistentZavuvivivuChunk*>(copy), nullptr);
  ZavuvivivuObjectBase* back = copy->copyAcyclic(MThread::getCorrObjConsArgs(owner_.get()));
  EXPECT_NE(dynamic_cast<PersistentZavuvivivuChunk*>(back), nullptr);
}

TEST_F(PersistentZavuvivivuChunkTest, RecoveryGivesBackTheChunksThePluginRebuilt) {
  MThread other{nullptr, nullptr, true};
  other.setObjId(Context::nextObjId.fetch_add(1));
  ZavuvivivuChunk* rebuilt = newChunk(owner_.get());
  ZavuvivivuChunk* lost = newChunk(owner_.get());
  ZavuvivivuChunk* foreign = newChunk(&other);
  rebuilt->setChunk(pluginType_, new StoredChunk(71, nullptr));
  lost->setChunk(pluginType_, new StoredChunk(72, nullptr));
  foreign->setChunk(pluginType_, new StoredChunk(71, nullptr));
  store_->snapshot({owner_.get(), &other});

  // After the restart the plug-in rebuilt chunk 71 only.
  StoredChunk again(71, nullptr);
  PluginContext::recoveredChunks().add(PluginContext::RecoveredChunk(&again, pluginType_), 71);
  MThread recovered{nullptr, nullptr, true};
  recovered.setObjId(owner_->getObjId());
  MThreadRecoverer recoverer;
  recoverer.addInstance(owner_->getObjId(), &recovered);
  chunkType()->recoverObjectsImpl(recoverer);
  EXPECT_EQ(recoverer.find(dynamic_cast<PersistentZavuvivivuChunk*>(foreign)->getObjId()), nullptr)
      << "its owner was not recovered";
  auto* back = dynamic_cast<PersistentZavuvivivuChunk*>(
      recoverer.find(dynamic_cast<PersistentZavuvivivuChunk*>(rebuilt)->getObjId()));
  auto* empty = dynamic_cast<PersistentZavuvivivuChunk*>(
      recoverer.find(dynamic_cast<PersistentZavuvivivuChunk*>(lost)->getObjId()));
  ASSERT_NE(back, nullptr);
  ASSERT_NE(empty, nullptr);
  recoverer.phase2Objects();
  EXPECT_EQ(back->getChunk(), &again);
  EXPECT_EQ(back->getPluginType(), pluginType_);
  EXPECT_TRUE(back->isPersisted());
  EXPECT_EQ(back->getOwner(), &recovered);
  EXPECT_EQ(empty->getChunk(), nullptr);
  EXPECT_EQ(empty->getPluginType(), nullptr);
  EXPECT_TRUE(empty->isPersisted()) << "its row is still stored";
  back->setChunk(pluginType_, nullptr);  // the test owns `again`
}

TEST_F(PersistentZavuvivivuChunkTest, RowsWithUnreadableCellsAreSkippedWithAWarning) {
  // Cells stored as text: a two-character tag, then the decimal id.
  static const persistence::TypeDisc kinds[] = {persistence::REFERENCE_OR_STRING, persistence::REFERENCE_OR_STRING,
                                                persistence::REFERENCE_OR_STRING};
  struct Case {
    const char* owner;
    const char* object;
    const char* chunkId;
    int unusableCell;  // -1: the row is usable
  } cases[] = {
      {"r:OWNER", "r:9001", "r:5", -1},
      {"r", "r:9002", "r:5", 0},
      {"", "r:9003", "r:5", 0},
      {"r:OWNER", "r:", "r:5", 1},
      {"r:OWNER", "r:9x4", "r:5", 1},
      {"r:OWNER", "r:99999999999999999999999", "r:5", 1},
      {"r:OWNER", "r:9007", nullptr, 2},
      {"r:OWNER", "r:9008", "x", 2},
  };
  const std::string ownerText = "r:" + std::to_string(owner_->getObjId());
  MThreadRecoverer recoverer;
  recoverer.addInstance(owner_->getObjId(), owner_.get());
  unsigned rowNumber = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(rowNumber);
    TypedValuesImpl<8, 3> row(kinds);
    const char* texts[] = {std::string(c.owner) == "r:OWNER" ? ownerText.c_str() : c.owner, c.object, c.chunkId};
    for (unsigned i = 0; i < 3; ++i) row.setValue(i, kinds[i], persistence::cellOfText(texts[i]));
    testsupport::LogLineRecorder log(logging::LoggingService::WARN);
    chunkType()->recoverRow(recoverer, row, rowNumber);
    if (c.unusableCell < 0) {
      EXPECT_TRUE(log.linesAt(logging::LoggingService::WARN).empty());
      EXPECT_NE(recoverer.find(9001), nullptr);
    } else {
      EXPECT_TRUE(log.has(testsupport::format("Skipping unusable row %u of table +chunks: cell %d is no stored id",
                                              rowNumber, c.unusableCell)));
    }
    ++rowNumber;
  }
  for (uint64_t id = 9002; id <= 9008; ++id) EXPECT_EQ(recoverer.find(id), nullptr) << id;
  recoverer.phase2Objects();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
