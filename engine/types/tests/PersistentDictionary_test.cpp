/*
 * Tests how a persistent dictionary turns its changes into table rows and is rebuilt from them.
 * Each dictionary has one object row and one contents row per entry. Changes gather in a log that
 * keeps only their net effect per key, and a snapshot of the owning instance writes that log and
 * empties it. Recovery goes through three phases that share one recoverer and must run in order.
 * The last tests drive the log directly, for key kinds where equal keys can differ in their stored
 * bits.
 */
#include "types/PersistentDictionary.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "execution/MThread.h"
#include "execution/MThreadRecoverer.h"
#include "platform/Decimal64.h"
#include "runtime/Schema.h"
#include "runtime/SnapshotHandover.h"
#include "testsupport/SnapshotStore.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

using persistence::CellValue;
using persistence::DictionaryHeader;
using persistence::TypedValuesImpl;

ZavuvivivuValue num(int64_t v) { return ZavuvivivuValue::fromInt(v); }

// One persistent monitor instance and a store; the dictionary type's tables
// are (re)opened in this test's store.
class PersistentDictionaryTest : public ::testing::Test {
 protected:
  PersistentDictionaryTest() {
    {
      // The type is looked up under the name store's lock, which is released again before the
      // schema is initialised.
      NameStore::Locker lock;
      type = ZavuvivivuDictionaryType::getDictionaryType(ZavuvivivuType::stringType, ZavuvivivuType::integerType,
                                                         nullptr);
    }
    type->initPersistenceSchema();
    // The tests expect this id in the owner cell and register the recovered instance under the
    // same number.
    instance.setObjId(77);
  }

  ZavuvivivuValue str(const char* text) { return ZavuvivivuValue::fromObject(ZavuvivivuString::create(text, args, false)); }
  std::vector<TypedValuesImpl<8, 3>> contents() { return store.rows("dictionary<string,integer>:Contents"); }
  std::vector<TypedValuesImpl<8, 3>> objects() { return store.rows("dictionary<string,integer>"); }

  // Declared first, so it is destroyed last and is still there while the instance goes away.
  testsupport::SnapshotStore store;
  ZavuvivivuDictionaryType* type;
  MThread instance{nullptr, nullptr, true};
  // Built from the address of instance, so it has to stay declared after it.
  CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(&instance);
};

TEST_F(PersistentDictionaryTest, SnapshotWritesTheObjectRowAndOneRowPerEntry) {
  ASSERT_TRUE(args.persistent);
  // With persistent arguments the factory returns the persistent kind. Other tests rely on this
  // when they use static_cast to read the object id.
  auto* d = dynamic_cast<PersistentDictionary*>(ZavuvivivuDictionary::make(type, args));
  ASSERT_NE(nullptr, d);
  d->set(str("a"), num(1), &instance);
  d->set(str("b"), num(2), &instance);
  store.snapshot({&instance});

  auto objectRows = objects();
  ASSERT_EQ(1u, objectRows.size());
  EXPECT_EQ(77u, objectRows[0][0].u);
  EXPECT_EQ(d->getObjId(), objectRows[0][1].u);
  auto rows = contents();
  ASSERT_EQ(2u, rows.size());
  // A contents row starts with the dictionary's object id, followed by the key and the value.
  EXPECT_EQ(d->getObjId(), rows[0][0].u);
  EXPECT_STREQ("a", rows[0][1].s);
  EXPECT_EQ(1, rows[0][2].i);
  EXPECT_STREQ("b", rows[1][1].s);
  EXPECT_EQ(2, rows[1][2].i);
  // The snapshot has emptied the change log, so the next one starts from a clean dictionary.
  EXPECT_FALSE(d->isDirty());

  // An update and a removal in the next interval.
  d->set(str("a"), num(5), &instance);
  d->remove(str("b"), &instance);
  store.snapshot({&instance});
  rows = contents();
  ASSERT_EQ(1u, rows.size());
  EXPECT_STREQ("a", rows[0][1].s);
  EXPECT_EQ(5, rows[0][2].i);

  // Nothing changed: nothing written.
  EXPECT_EQ(0u, store.snapshot({&instance}));
}

// The persistence thread's pause only takes the log over; its rows are made
// after the contexts run again, into the snapshot taken in that pause,
// while the changes made meanwhile wait for the next one.
TEST_F(PersistentDictionaryTest, ALogHandedOverInThePauseJoinsThatSnapshotAndLaterChangesTheNext) {
  auto* d = dynamic_cast<PersistentDictionary*>(ZavuvivivuDictionary::make(type, args));
  ASSERT_NE(nullptr, d);
  store.snapshot({&instance});
  d->set(str("a"), num(1), &instance);
  d->set(str("b"), num(2), &instance);

  // The order matters: while the handover is open, persistImpl gives the log away instead of
  // making rows, and the snapshot is taken before the handover closes. The arrow on store reaches
  // the store itself, past the helper whose snapshot call does all steps at once.
  persistence::SnapshotHandover::open();
  instance.persistImpl();
  // Read before the snapshot, to see which tables already had rows waiting. The contents table
  // must not be among them.
  const std::vector<persistence::Schema> queued = store->dirtyTableSchemas();
  store->snapshot();
  persistence::SnapshotHandover::close();
  for (const persistence::Schema& schema : queued) {
    EXPECT_NE("dictionary<string,integer>:Contents", schema.getName()) << "the pause made the rows";
  }
  // Clean although no contents row exists yet, because the log now belongs to the handover.
  EXPECT_FALSE(d->isDirty());

  // These changes go to a new log. If they leaked into the one taken over, the snapshot below
  // would hold a = 9 and no b, instead of a = 1 and b = 2.
  d->set(str("a"), num(9), &instance);
  d->remove(str("b"), &instance);
  // Makes the rows of the log taken over, and the commit then completes the snapshot from the
  // pause.
  persistence::SnapshotHandover::writeTaken();
  store->commit();
  const auto entries = [this] {
    std::map<std::string, int64_t> out;
    for (const auto& row : contents()) out[row[1].s] = row[2].i;
    return out;
  };
  EXPECT_EQ(entries(), (std::map<std::string, int64_t>{{"a", 1}, {"b", 2}}));

  store.snapshot({&instance});
  EXPECT_EQ(entries(), (std::map<std::string, int64_t>{{"a", 9}}));
}

TEST_F(PersistentDictionaryTest, ChangeLogKeepsTheNetEffectPerKey) {
  auto* d = ZavuvivivuDictionary::make(type, args);
  // Stored by a snapshot first, because removing a stored key needs a deletion, while removing a
  // key that was only logged cancels its row.
  d->set(str("stored"), num(1), &instance);
  store.snapshot({&instance});

  // New key added, updated twice and removed: nothing.
  d->set(str("a"), num(1), &instance);
  d->set(str("a"), num(2), &instance);
  d->set(str("a"), num(3), &instance);
  d->remove(str("a"), &instance);
  // Stored key removed and added back: one update, no deletion.
  d->remove(str("stored"), &instance);
  d->set(str("stored"), num(9), &instance);
  store.snapshot({&instance});
  auto rows = contents();
  ASSERT_EQ(1u, rows.size());
  EXPECT_STREQ("stored", rows[0][1].s);
  EXPECT_EQ(9, rows[0][2].i);

  // Removed, added back and removed again: one deletion.
  d->remove(str("stored"), &instance);
  d->set(str("stored"), num(4), &instance);
  d->remove(str("stored"), &instance);
  store.snapshot({&instance});
  EXPECT_TRUE(contents().empty());
}

TEST_F(PersistentDictionaryTest, RecoveryRebuildsCleanUsableDictionaries) {
  auto* d = ZavuvivivuDictionary::make(type, args);
  d->set(str("x"), num(1), &instance);
  d->set(str("y"), num(2), &instance);
  d->set(str("z"), num(3), &instance);
  auto* big = ZavuvivivuDictionary::make(type, args);
  // Enough entries to make the recovered table much larger than the small one, which checks that
  // its size follows the number of rows.
  for (int i = 0; i < 600; ++i) big->set(str(std::to_string(i).c_str()), num(i), &instance);
  const uint64_t id = static_cast<PersistentDictionary*>(d)->getObjId();
  const uint64_t bigId = static_cast<PersistentDictionary*>(big)->getObjId();
  store.snapshot({&instance});

  MThread recovered(nullptr, nullptr, true);
  recovered.setObjId(77);
  MThreadRecoverer recoverer;
  recoverer.addInstance(77, &recovered);
  type->recoverObjectsImpl(recoverer);
  type->recoverPhase2(recoverer);
  // Entries are looked at only after the third phase; before that a dictionary may be incomplete.
  type->recoverPhase3(recoverer);

  PersistentDictionary* r = PersistentDictionary::findRecovered(recoverer, id);
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(3u, r->size());
  EXPECT_EQ(16u, r->capacity());
  // The key is a new string, made for the old instance, and still finds the entry, so lookup goes
  // by content and not by object.
  EXPECT_EQ(2, r->get(str("y"), &recovered).i);
  PersistentDictionary* rb = PersistentDictionary::findRecovered(recoverer, bigId);
  ASSERT_NE(nullptr, rb);
  // Capacities are powers of two with room to spare: 16 for 3 entries, and 2048 for 600, which
  // would fill 1024 by more than half.
  EXPECT_EQ(2048u, rb->capacity());
  EXPECT_EQ(599, rb->get(str("599"), &recovered).i);
  EXPECT_FALSE(r->isDirty());
  // Filling in the recovered entries must not be logged as changes, or this snapshot would write
  // them all again.
  EXPECT_EQ(0u, store.snapshot({&recovered}));
}

TEST_F(PersistentDictionaryTest, RowsOfInstancesNotRecoveredAreIgnored) {
  auto* d = ZavuvivivuDictionary::make(type, args);
  d->set(str("x"), num(1), &instance);
  store.snapshot({&instance});
  // No instance is registered, so neither the object row nor its entries have an owner to go to,
  // and the phases must cope with that.
  MThreadRecoverer recoverer;
  type->recoverObjectsImpl(recoverer);
  type->recoverPhase2(recoverer);
  type->recoverPhase3(recoverer);
  EXPECT_EQ(nullptr, PersistentDictionary::findRecovered(recoverer, static_cast<PersistentDictionary*>(d)->getObjId()));
}

TEST_F(PersistentDictionaryTest, CopiesGetANewIdAndRowsForEveryEntry) {
  auto* d = ZavuvivivuDictionary::make(type, args);
  d->set(str("a"), num(1), &instance);
  d->set(str("b"), num(2), &instance);
  store.snapshot({&instance});
  auto* copy = dynamic_cast<PersistentDictionary*>(d->copyAcyclic(args));
  ASSERT_NE(nullptr, copy);
  EXPECT_NE(static_cast<PersistentDictionary*>(d)->getObjId(), copy->getObjId());
  // Each entry is new to the copy even though the original is already stored, so two more contents
  // rows appear: 2 + 2 = 4.
  store.snapshot({&instance});
  EXPECT_EQ(2u, objects().size());
  EXPECT_EQ(4u, contents().size());
}

// The change log on its own, for the key kinds whose equal keys may have
// different cells.
class ChangeLogTest : public ::testing::Test {
 protected:
  std::shared_ptr<persistence::Table<DictionaryHeader>> openContents(persistence::TypeDisc keyKind) {
    persistence::Schema schema("log:Contents", persistence::DICTIONARY_HEADER);
    // Header cell 1 holds the key, and its kind varies by test. It has to match the kind given to
    // the log.
    schema.setHeaderColumnKind(1, keyKind);
    schema.addUserColumn("+value", persistence::INTEGER);
    return store->openTable<DictionaryHeader>(schema, {}, false);
  }
  void add(PersistentDictionary::Shim& log, const std::shared_ptr<persistence::Table<DictionaryHeader>>& table,
           CellValue key, int64_t value, bool isNew) {
    TypedValuesImpl<8, 1> row(table->getSchema().userTypes());
    row.setValue(0, persistence::INTEGER, persistence::cellOf(value));
    // The flag isNew tells the log that the key was not in the dictionary before, so that a later
    // removal can cancel the row.
    log.addObject(DictionaryHeader(log.getObjId(), key, log.getKeyKind()), row, table, isNew);
  }

  testsupport::SnapshotStore store;
};

TEST_F(ChangeLogTest, ADecimalKeyBackWithAnotherEncodingDeletesTheOldRow) {
  auto table = openContents(persistence::DECIMAL);
  PersistentDictionary::Shim log(persistence::DECIMAL, 5);
  CellValue one, onePointZero;
  // Both texts are the same number, but the encoding keeps the trailing zero, so the bits differ.
  one.u = decimal64::parse("1.0").bits();
  onePointZero.u = decimal64::parse("1.00").bits();
  ASSERT_NE(one.u, onePointZero.u);
  add(log, table, one, 1, true);
  log.persistImpl();
  store.snapshot({});
  ASSERT_EQ(1u, store.rows("log:Contents").size());

  log.removeObject(one, table, nullptr);
  // For the log this is the same key coming back, which would normally become an update. The
  // stored row carries the old bits, though, so it has to be deleted and a row with the new bits
  // written, leaving one row with value 2.
  add(log, table, onePointZero, 2, true);
  log.persistImpl();
  store.snapshot({});
  auto rows = store.rows("log:Contents");
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(onePointZero.u, rows[0][1].u);
  EXPECT_EQ(2, rows[0][2].i);
}

TEST_F(ChangeLogTest, BothFloatZerosAreOneLoggedKey) {
  auto table = openContents(persistence::FLOAT);
  PersistentDictionary::Shim log(persistence::FLOAT, 6);
  CellValue zero, minusZero;
  zero.f = 0.0;
  // Equal to 0.0 in a comparison but with a different sign bit, so matching keys by their bits
  // would treat the two as separate.
  minusZero.f = -0.0;
  add(log, table, zero, 1, true);
  log.removeObject(minusZero, table, nullptr);  // the same key: the new row is dropped
  // The log still reports pending work although its net effect is nothing; persistImpl clears it
  // without leaving a row.
  EXPECT_TRUE(log.hasPendingChanges());
  log.persistImpl();
  EXPECT_FALSE(log.hasPendingChanges());
  store.snapshot({});
  EXPECT_TRUE(store.rows("log:Contents").empty());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
