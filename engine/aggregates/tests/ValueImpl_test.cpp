// The item tables of first, last and nth: their layout, the cells of each
// value type, and the windows that stored rows rebuild.
#include "aggregates/ValueImpl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "aggregates/AggregateFamily.h"
#include "aggregates/TraverseType.h"
#include "logging/LoggingService.h"
#include "persistence/SchemaMismatchException.h"
#include "runtime/ObjectHeader.h"
#include "runtime/StreamsItemHeader.h"
#include "runtime/PersistentObject.h"
#include "testsupport/BuiltinTypes.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/TemporaryPersistence.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using details::HighDensity;
using details::IntegerImpl;
using details::ItemTable;
using details::LowDensity;
using details::Simples;
using details::WindowStorage;
using persistence::TypedValuesImpl;

// Owner id for the rows a test expects to get back. Rows stored under kOwner + 1 belong to a
// neighbour and must stay out of the recovered window.
constexpr uint64_t kOwner = 42;

using FirstBoolean = TraverseType<false, details::forwards, traits::BooleanTraits>;

// first(boolean), with its tables released when the test ends (the store
// goes with the test).
class FirstBooleanTables {
 public:
  // The types are initialised before the lookup, which finds the family by name. A missing family
  // or child leaves type null instead of failing here, so a test has to check type before it uses
  // it.
  FirstBooleanTables() {
    testsupport::initialiseTypesOnce();
    auto* family = dynamic_cast<AggregateFamily*>(NameStore::lookup("com.veloq.aggregates.first", false));
    type = family == nullptr ? nullptr : dynamic_cast<FirstBoolean*>(family->getChild("(boolean)[bounded]"));
  }
  // The type comes from the name store and outlives this object, so its tables are released here;
  // otherwise they would stay attached to it after the test's store is gone. For that order to
  // hold, declare this object after the TemporaryPersistence, since locals are destroyed in
  // reverse.
  ~FirstBooleanTables() {
    if (type == nullptr) return;
    type->table.reset();
    type->itemTable.reset();
  }
  FirstBoolean* type;
};

TEST(ItemTableTest, TypesOpenTheirObjectAndItemTablesOnlyWithPersistence) {
  {
    // With persistence disabled, initPersistenceSchema still runs but must leave both table
    // pointers null.
    testsupport::TemporaryPersistence disabled(false);
    FirstBooleanTables first;
    ASSERT_NE(nullptr, first.type);
    first.type->initPersistenceSchema();
    EXPECT_EQ(nullptr, first.type->table);
    EXPECT_EQ(nullptr, first.type->itemTable);
  }
  testsupport::TemporaryPersistence store;
  FirstBooleanTables first;
  first.type->initPersistenceSchema();
  ASSERT_NE(nullptr, first.type->itemTable);
  // A row in each, so that the store makes them.
  testsupport::TemporaryPersistence::queueRow(*first.type->table, persistence::ObjectHeader(uint64_t{1}, 1));
  testsupport::TemporaryPersistence::queueRow(*first.type->itemTable, persistence::StreamsItemHeader(1, 1));
  store.snapshotAndCommit();
  const std::string name = first.type->getFullName();
  EXPECT_EQ("com.veloq.aggregates.first.(boolean)[bounded]", name);
  ASSERT_TRUE(store.storedSchema(name).has_value());
  // The object table has just the two key columns: first(boolean) adds none of its own, and its
  // items go to the second table, named after the type with " data" appended.
  EXPECT_EQ((std::vector<std::string>{"+mThreadId", "+objId"}), store.storedSchema(name)->getNames());
  std::optional<persistence::Schema> items = store.storedSchema(name + " data");
  ASSERT_TRUE(items.has_value());
  EXPECT_EQ((std::vector<std::string>{"+queryId", "+itemId", "+value"}), items->getNames());
  // The store declares a Reference as an integer column: the kinds are the
  // front's.
  EXPECT_EQ((std::vector<persistence::TypeDisc>{persistence::REFERENCE, persistence::INTEGER, persistence::BOOLEAN}),
            first.type->itemTable->getSchema().getTypes());
}

// A stored item table of another layout is refused as it stands: no
// upgrade is tried.
TEST(ItemTableTest, AStoredTableOfAnotherLayoutIsRefused) {
  testsupport::TemporaryPersistence store;
  // The name must be the one that initPersistenceSchema("t.changed") arrives at, which is the
  // given name plus " data". The layout differs from an integer item table both in the kind of
  // +value and in the additional column.
  persistence::Schema older("t.changed data", persistence::STREAMS_ITEM_HEADER);
  older.addUserColumn("+value", persistence::STRING);
  older.addUserColumn("+extra", persistence::STRING);
  testsupport::TemporaryPersistence::queueRow(*store->openTable<persistence::StreamsItemHeader>(older, {}, false),
                                              persistence::StreamsItemHeader(1, 1));
  // The commit puts the older layout into the store before the integer table is opened against it.
  // The refusal is an exception, and the caller's pointer is left null.
  store.snapshotAndCommit();
  std::shared_ptr<ItemTable> table;
  EXPECT_THROW(IntegerImpl::initPersistenceSchema("t.changed", table), persistence::SchemaMismatchException);
  EXPECT_EQ(nullptr, table);
}

// What the item writer queues for each value type's cell.
TEST(ItemTableTest, CellsHoldTheValueInTheColumnKind) {
  testsupport::TemporaryPersistence store;
  std::shared_ptr<ItemTable> booleans;
  details::BooleanImpl::initPersistenceSchema("t.booleans", booleans);
  std::shared_ptr<ItemTable> strings;
  details::StringImpl::initPersistenceSchema("t.strings", strings);
  ASSERT_NE(nullptr, booleans);
  ASSERT_NE(nullptr, strings);

  WindowStorage window;
  ZavuvivivuValue yes;
  // The low byte is 1 and the other seven are 0xFF. The expected cell is 1 followed by seven
  // zeros, so the writer has to take the boolean alone and clear the rest, not copy the whole
  // union.
  yes.u = 0xFFFFFFFFFFFFFF01ULL;  // only the boolean's own byte counts
  std::visit(details::visitAdd{&yes}, window);
  // The first add to an empty window takes position 1, so that is the position marked dirty.
  // Persisting takes the positions it has queued out of the set.
  std::set<int64_t> dirty{1};
  std::visit(details::visitPersist<traits::BooleanTraits>{&dirty, kOwner, booleans.get()}, window);
  EXPECT_TRUE(dirty.empty());
  store.snapshotAndCommit();
  {
    const auto rows = store.rows("t.booleans data");
    ASSERT_EQ(1u, rows.size());
    unsigned char bytes[8];
    // Column 2 follows the owner and the item position. The cell is copied as raw bytes because
    // reading it as a boolean would not show leftovers in the other seven.
    std::memcpy(bytes, &rows[0][2], 8);
    EXPECT_EQ((std::vector<unsigned char>{1, 0, 0, 0, 0, 0, 0, 0}), std::vector<unsigned char>(bytes, bytes + 8));
  }
  testsupport::initialiseTypesOnce();
  WindowStorage texts;
  ZavuvivivuValue text = ZavuvivivuValue::fromObject(ZavuvivivuString::create("held", ZavuvivivuObjectBase::nullArgs, false));
  std::visit(details::visitAdd{&text}, texts);
  dirty = {1};
  std::visit(details::visitPersist<traits::StringTraits>{&dirty, kOwner, strings.get()}, texts);
  // The string is deleted after its row is queued but before the commit, so the queued cell must
  // carry the text itself and not depend on the object.
  text.o->deepDelete();
  store.snapshotAndCommit();
  const auto rows = store.rows("t.strings data");
  ASSERT_EQ(1u, rows.size());
  EXPECT_STREQ("held", rows[0][2].s);
}

// A table of integer items written by hand, as a store holds them.
class StoredRows : public ::testing::Test {
 protected:
  StoredRows() { IntegerImpl::initPersistenceSchema("t.integers", table); }
  ~StoredRows() override { table.reset(); }

  // Each value is ten times its position, so an item recovered into the wrong slot shows up by its
  // value. Rows are written directly, not through a window, which allows positions that no add
  // would give, such as 0 or -3.
  void store(uint64_t owner, std::initializer_list<int64_t> positions) {
    for (int64_t p : positions) {
      ZavuvivivuValue v = ZavuvivivuValue::fromInt(p * 10);
      details::writeItemRow(*table, owner, p, &v, persistence::INTEGER);
    }
    persistence_.snapshotAndCommit();
  }
  WindowStorage recover() {
    // Recovery starts from an empty window and picks the rows by the id of a temporary owner
    // object.
    WindowStorage window;
    persistence::PersistentObject owner(kOwner);
    IntegerImpl::recoverValues(table, owner, window, nullptr, nullptr);
    return window;
  }
  // Returns the position the added item received. It changes the window, so call it after all
  // other checks on that window.
  static uint64_t nextAdd(WindowStorage& window) {
    ZavuvivivuValue v = ZavuvivivuValue::fromInt(0);
    return std::visit(details::visitAdd{&v}, window);
  }

  // Declared before table, so that the store is built first and destroyed last.
  testsupport::TemporaryPersistence persistence_;
  std::shared_ptr<ItemTable> table;
};

// One set of stored positions and the window it must rebuild. The base is one below the first
// position: 5, 6, 7 give base 4 and 3 slots, and the next add gets 4 + 3 + 1 = 8.
struct Rebuilt {
  std::vector<int64_t> positions;  // the rows of the owner
  size_t form;                     // the variant index: 0 Simples, 1 LowDensity, 2 HighDensity
  uint64_t base;                   // Simples and HighDensity; lastPosition for LowDensity
  uint64_t slots;                  // slots (Simples, HighDensity) or items (LowDensity)
  uint64_t absent;                 // HighDensity's absentCount
  uint64_t next;                   // what the next add gives
};

TEST_F(StoredRows, RowsRebuildTheFormTheirPositionsCallFor) {
  // Positions without gaps give Simples. 5, 6, 9 fill 3 of 5 slots, with 7 and 8 absent, and give
  // HighDensity; 1 and 1000 are so far apart that LowDensity keeps just the two items and the last
  // position.
  const Rebuilt cases[] = {
      {{}, 0, 0, 0, 0, 1},
      {{5, 6, 7}, 0, 4, 3, 0, 8},
      {{5, 6, 9}, 2, 4, 5, 2, 10},
      {{1, 1000}, 1, 1000, 2, 0, 1001},
      {{3}, 0, 2, 1, 0, 4},
  };
  int tableNumber = 0;
  for (const Rebuilt& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.positions));
    // Each case in a table of its own, beside the rows of another owner.
    table.reset();
    IntegerImpl::initPersistenceSchema("t.integers" + std::to_string(++tableNumber), table);
    for (int64_t p : c.positions) {
      ZavuvivivuValue v = ZavuvivivuValue::fromInt(p * 10);
      details::writeItemRow(*table, kOwner, p, &v, persistence::INTEGER);
      // The neighbour's rows are shifted by one. For 5, 6, 7 it holds 6, 7, 8, so a recovery that
      // ignored the owner would end with a fourth slot or with wrong values.
      details::writeItemRow(*table, kOwner + 1, p + 1, &v, persistence::INTEGER);
    }
    persistence_.snapshotAndCommit();
    WindowStorage window = recover();
    // Stops the case on a wrong form, because base and slots mean different things in each form
    // and comparing them further would say nothing.
    ASSERT_EQ(c.form, window.index());
    switch (window.index()) {
      case 0:
        EXPECT_EQ(c.base, std::get<Simples>(window).base);
        EXPECT_EQ(c.slots, std::get<Simples>(window).values.size());
        break;
      case 1:
        EXPECT_EQ(c.base, std::get<LowDensity>(window).lastPosition);
        EXPECT_EQ(c.slots, std::get<LowDensity>(window).items.size());
        break;
      default:
        EXPECT_EQ(c.base, std::get<HighDensity>(window).base);
        EXPECT_EQ(c.slots, std::get<HighDensity>(window).values.size());
        EXPECT_EQ(c.absent, std::get<HighDensity>(window).absentCount);
        break;
    }
    for (int64_t p : c.positions) {
      const ZavuvivivuValue* item = details::itemAt(window, p);
      ASSERT_NE(nullptr, item) << p;
      EXPECT_EQ(p * 10, item->i);
    }
    // Counts items, not slots: 3 for positions 5, 6, 9, although that window has 5 slots.
    EXPECT_EQ(c.positions.size(), details::presentCount(window));
    EXPECT_EQ(c.next, nextAdd(window));
  }
}

TEST_F(StoredRows, ADamagedPositionIsSkippedWithAWarning) {
  // Positions start at 1, so 0 and -3 are dropped and 2 alone remains. That gives base 1 with one
  // slot, and the next add gets 3.
  store(kOwner, {0, -3, 2});
  testsupport::LogLineRecorder log(logging::LoggingService::WARN);
  WindowStorage window = recover();
  EXPECT_TRUE(log.has("Skipping item row with position 0 in table t.integers data")) << log.text();
  EXPECT_TRUE(log.has("Skipping item row with position -3 in table t.integers data")) << log.text();
  ASSERT_EQ(0u, window.index());
  EXPECT_EQ(1u, std::get<Simples>(window).base);
  EXPECT_EQ(3u, nextAdd(window));
}

// An owner cell kept as text ("r:" and the id) names its owner.
TEST(ItemRecovererTest, AReferenceTextOwnerCellIsItsId) {
  persistence::Schema schema("t.text owners data", persistence::STREAMS_ITEM_HEADER);
  schema.setHeaderColumnKind(0, persistence::REFERENCE_OR_STRING);
  schema.addUserColumn("+value", persistence::INTEGER);
  // The table has no store behind it; the test hands it rows directly through recoverRow.
  auto table = std::make_shared<ItemTable>(nullptr, schema);
  TypedValuesImpl<8, 3> row(table->getSchema().getTypes().data());
  row.checkSize(3);
  row.setValue(0, persistence::REFERENCE_OR_STRING, persistence::cellOfText("r:42"));
  row.setValue(1, persistence::INTEGER, persistence::cellOf(7));
  row.setValue(2, persistence::INTEGER, persistence::cellOf(70));
  // Both recoverers are offered the same row. The one for 42 must match the text "r:42" and keep
  // value 70 under position 7, while the one for 43 must ignore it.
  IntegerImpl::Recoverer mine(42, nullptr, nullptr);
  IntegerImpl::Recoverer other(43, nullptr, nullptr);
  table->recoverRow(mine, row);
  table->recoverRow(other, row);
  ASSERT_EQ(1u, mine.items.size());
  EXPECT_EQ(70, mine.items.at(7).i);
  EXPECT_TRUE(other.items.empty());
}

TEST(ItemRecovererTest, ALocationCellZeroIsANullItem) {
  testsupport::initialiseTypesOnce();
  persistence::Schema schema("t.locations data", persistence::STREAMS_ITEM_HEADER);
  schema.addUserColumn("+value", persistence::REFERENCE);
  auto table = std::make_shared<ItemTable>(nullptr, schema);
  // Holds the user columns only, here the single value cell; owner and position are passed
  // separately in the item header.
  TypedValuesImpl<8, 1> cells(table->getSchema().userTypes());
  cells.setValue(0, persistence::REFERENCE, persistence::cellOf(0));
  details::LocationImpl::Recoverer recoverer(kOwner, nullptr, nullptr);
  recoverer.recover(persistence::StreamsItemHeader(kOwner, 1), std::move(cells), *table);
  // The null location still counts as an item: position 1 is present in the map with a null
  // object, which is different from a position that has no row.
  ASSERT_EQ(1u, recoverer.items.size());
  EXPECT_EQ(nullptr, recoverer.items.at(1).o);

  // An id the recovery did not restore: a default location, and a warning.
  TypedValuesImpl<8, 1> lost(table->getSchema().userTypes());
  lost.setValue(0, persistence::REFERENCE, persistence::cellOf(99));
  testsupport::LogLineRecorder log(logging::LoggingService::WARN);
  recoverer.recover(persistence::StreamsItemHeader(kOwner, 2), std::move(lost), *table);
  EXPECT_TRUE(log.has("Location 99 of item row 2 in table t.locations data was not recovered")) << log.text();
  ASSERT_NE(nullptr, recoverer.items.at(2).o);
  EXPECT_EQ(ZavuvivivuType::locationType, recoverer.items.at(2).o->getType());
  // The test deletes the default location itself, as the recoverer was given no owner for it.
  recoverer.items.at(2).o->deepDelete();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
