/*
 * Follows a persistent listener from creation to its table row and back. The fixture registers an
 * expression definition with its listener table, then builds a listener from a pushed location, a
 * second value and one captured local. A snapshot writes the row, and recovery feeds it to a new
 * listener constructed with the same object id. The tests compare both ends, including values
 * stored as text and a text that fails to parse.
 */
#include "events/PersistentEventExpression.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "events/ZavuvivivuEvent.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "runtime/ObjectHeader.h"
#include "runtime/Schema.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/SnapshotStore.h"
#include "types/EventExpressionInfo.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "runtime/ZavuvivivuException.h"
#include "events/ZavuvivivuLocation.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using persistence::ObjectHeader;
using persistence::Schema;
using persistence::TypedValuesImpl;
using testsupport::FakeType;
using Persistent = PersistentEventExpression<ZavuvivivuEventExpression>;

constexpr uint64_t kInstanceId = 3131;

// The value must hold a string object, as the cast is unchecked.
std::string textOf(ZavuvivivuValue value) { return static_cast<ZavuvivivuString*>(value.o)->v_getText(); }

// Hands each row of a listener table to one recovered listener.
struct RowFeeder {
  // Receives the rows from recoverObjects. All rows go to the same listener, so the table should
  // hold just one.
  Persistent* listener;
  void recover(const ObjectHeader&, TypedValuesImpl<8, 1>&& row, persistence::Table<ObjectHeader>&) {
    listener->recoverValues(row, nullptr);
  }
};

// A persistent monitor instance's listener whose `on` statement pushed a
// location and a value taken at run time (declared type given per test),
// capturing the used local `a`.
class PersistentEventExpressionTest : public ::testing::Test {
 protected:
  // One owner type serves the whole suite, so definitions pile up on it from test to test. The
  // name store is locked while the type is registered.
  static void SetUpTestSuite() {
    NameStore::Locker locked;
    owner = new FakeType("PersistentListenerOwner", NameStore::root);
  }

  void TearDown() override { context.endOfPass(); }

  // Registers a definition with two pushed values, a location (0) and a value of the declared type
  // (1), and opens its listener table. Returns the index that make() needs. The column order must
  // match the order in which a listener saves its values.
  unsigned define(ZavuvivivuType* declared) {
    vqtl::Vector<ZavuvivivuType*> types;
    types.add(ZavuvivivuType::integerType);
    vqtl::Vector<std::string> names;
    names.add("a");
    action = std::make_unique<ZavuvivivuAction>(owner, "onP", nullptr, types, names, true, true);
    vqtl::BitSet used(1);
    used.set(0, true);
    action->usedLocals = used;
    EventExpressionInfo definition;
    // The running count keeps names distinct on the shared owner: ":p0", then ":p1". The table
    // name is built from it too.
    definition.name = ":p" + std::to_string(owner->numEventExpressions());
    definition.target.action = action.get();
    definition.valueCount = 2;
    definition.locationColumns.add(0);
    definition.stringColumns.add(1);
    definition.stringColumnTypes.add(declared);
    const unsigned index = owner->addEventExpression(definition);
    // The table is set on the registered entry, not on the local definition.
    EventExpressionInfo& info = owner->getEventExpressionInfo(index);
    Schema schema("LocationListener" + info.name + ":Listeners", persistence::OBJECT_HEADER);
    schema.addUserColumn("+expressionId", persistence::INTEGER);
    schema.addUserColumn("a", persistence::INTEGER);
    // A location is flattened into four float columns, so the user columns are the id, a, four
    // corners and the text: seven in all.
    for (const char* corner : {"1:l.x1", "1:l.y1", "1:l.x2", "1:l.y2"}) schema.addUserColumn(corner, persistence::FLOAT);
    schema.addUserColumn("2:v", persistence::STRING);
    info.listenersTable = store->openTable<ObjectHeader>(schema, {}, false);
    return index;
  }

  // A started listener of definition index with the pushed values.
  Persistent* make(unsigned index, ZavuvivivuValue value) {
    auto handle = ZavuvivivuEventExpression::factory(owner, &instance, static_cast<unsigned short>(index), &context, true);
    auto* listener = dynamic_cast<Persistent*>(handle.get());
    EXPECT_NE(listener, nullptr) << "a persistent instance gets the persistent form";
    ZavuvivivuEvent* location = ZavuvivivuLocation::factory(MThread::getCorrObjConsArgs(&instance));
    ZavuvivivuLocation::set(location, {1.5, 2.5, 3.5, 4.5});
    ZavuvivivuValue pushed[] = {ZavuvivivuValue::fromObject(location), value};
    ZavuvivivuValue locals[] = {ZavuvivivuValue::fromInt(5)};
    // Passes the address of the last pushed value; the location lies one slot below it.
    handle->initialise(&pushed[1], locals);
    // The handle gives up the listener here, so each test ends it with del().
    handle.release();
    return listener;
  }

  std::string tableName(unsigned index) { return owner->getEventExpressionInfo(index).listenersTable->getSchema().getName(); }

  static FakeType* owner;
  testsupport::SnapshotStore store;
  // Declared before instance, which keeps its address and is destroyed first.
  Context context{"persistent-listener"};
  MThread instance{nullptr, &context, true};
  std::unique_ptr<ZavuvivivuAction> action;
};

FakeType* PersistentEventExpressionTest::owner = nullptr;

TEST_F(PersistentEventExpressionTest, TheRowHoldsIdentityLocalsAndSavedValuesAndComesBackEqual) {
  instance.setObjId(kInstanceId);
  const unsigned index = define(ZavuvivivuType::stringType);
  Persistent* listener =
      make(index, ZavuvivivuValue::fromObject(ZavuvivivuString::create("abc", MThread::getCorrObjConsArgs(&instance), false)));
  EXPECT_TRUE(listener->isDirty());
  // The location counts as four values, so the text sits at index 4.
  ASSERT_EQ(listener->getSavedValues().size(), 5u) << "four coordinates and the text";
  EXPECT_EQ(textOf(listener->getSavedValues()[4]), "abc");

  store.snapshot({&instance});
  EXPECT_FALSE(listener->isDirty());
  auto rows = store.rows(tableName(index));
  ASSERT_EQ(rows.size(), 1u);
  // Cells 0 and 1 are the header, owner id and object id. The user columns follow: expression id
  // at 2, the local at 3, corners at 4 to 7 and the text at 8.
  EXPECT_EQ(rows[0][0].u, kInstanceId);
  EXPECT_EQ(rows[0][1].u, listener->getObjId());
  EXPECT_EQ(rows[0][2].i, listener->getId());
  EXPECT_EQ(rows[0][3].i, 5);
  EXPECT_EQ(rows[0][4].f, 1.5);
  EXPECT_EQ(rows[0][7].f, 4.5);
  EXPECT_STREQ(rows[0][8].s, "abc");

  // A restart rebuilds it from the row.
  MThread restarted(nullptr, &context, true);
  // Built directly with the stored object id and without initialise(), so its values can come only
  // from the row.
  auto* recovered = new Persistent(owner, &restarted, index, &context, listener->getObjId());
  RowFeeder feeder{recovered};
  owner->getEventExpressionInfo(index).listenersTable->recoverObjects(feeder);
  EXPECT_EQ(recovered->getId(), listener->getId());
  // Recovered state already matches the table, so nothing needs writing.
  EXPECT_FALSE(recovered->isDirty());
  ASSERT_NE(recovered->getCapturedLocals(), nullptr);
  EXPECT_EQ(recovered->getCapturedLocals()[0].i, 5);
  ASSERT_EQ(recovered->getSavedValues().size(), 5u);
  for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(recovered->getSavedValues()[i].f, listener->getSavedValues()[i].f);
  EXPECT_EQ(textOf(recovered->getSavedValues()[4]), "abc");
  (void)recovered->del();

  // Ending the listener removes its row at the next snapshot.
  (void)listener->del();
  // The row goes only with this snapshot; del() alone does not show in the store.
  store.snapshot({&instance});
  EXPECT_TRUE(store.rows(tableName(index)).empty());
}

// The second column is a string column whatever the declared type is. The integer 42 is therefore
// saved as "42", and recovery must be able to parse that text as an integer.
TEST_F(PersistentEventExpressionTest, ValuesOfOtherDeclaredTypesAreSavedAsTextAndParsedBack) {
  const unsigned index = define(ZavuvivivuType::integerType);
  Persistent* listener = make(index, ZavuvivivuValue::fromInt(42));
  EXPECT_EQ(textOf(listener->getSavedValues()[4]), "42");
  store.snapshot({&instance});

  MThread restarted(nullptr, &context, true);
  auto* recovered = new Persistent(owner, &restarted, index, &context, listener->getObjId());
  RowFeeder feeder{recovered};
  owner->getEventExpressionInfo(index).listenersTable->recoverObjects(feeder);
  EXPECT_EQ(textOf(recovered->getSavedValues()[4]), "42");
  (void)recovered->del();
  (void)listener->del();
}

TEST_F(PersistentEventExpressionTest, ASavedTextThatNoLongerParsesFailsTheRecovery) {
  const unsigned index = define(ZavuvivivuType::integerType);
  Persistent* listener = make(index, ZavuvivivuValue::fromInt(42));
  store.snapshot({&instance});
  auto rows = store.rows(tableName(index));
  ASSERT_EQ(rows.size(), 1u);

  MThread restarted(nullptr, &context, true);
  auto* recovered = new Persistent(owner, &restarted, index, &context, listener->getObjId());
  // The row is rebuilt by hand from the stored one, so that only its text differs.
  TypedValuesImpl<8, 1> row(owner->getEventExpressionInfo(index).listenersTable->getSchema().userTypes());
  row.checkSize(7);
  // Copies the six leading user cells; the offset of 2 skips the header cells of the stored row.
  for (unsigned i = 0; i < 6; ++i) row.setValue(i, row.getTypes()[i], rows[0][2 + i]);
  row.setValue(6, persistence::STRING, persistence::cellOfText("not a number"));
  // The declared type is integer, so this text cannot be parsed, and recovery throws instead of
  // going on with a default.
  EXPECT_THROW(recovered->recoverValues(row, nullptr), ZavuvivivuException);
  (void)recovered->del();
  (void)listener->del();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
