/*
 * Keeps each tick of a persistent context matched by one row of a store table. Building a tick
 * from a plain one fixes its id and queues the row, its destructor queues the removal, and a
 * restart turns the rows back into ticks for the recoverer. Both directions share clockTickTable,
 * which staticInit must open first. While it is null, ticks are made and destroyed as usual but
 * nothing is stored.
 */
#include "execution/PersistentClockTick.h"

#include <utility>

#include "execution/Context.h"
#include "execution/MThreadRecoverer.h"
#include "persistence/PersistInterface.h"
#include "runtime/Schema.h"
#include "runtime/Table.h"
#include "runtime/TypedValues.h"
#include "execution/CorrObjBaseConstructorArgs.h"

namespace com::veloq::zavuvivivu {

using persistence::IndependentObjectHeader;
using persistence::TypedValuesImpl;

std::shared_ptr<persistence::Table<IndependentObjectHeader>> PersistentClockTick::clockTickTable;
ObjectPool PersistentClockTick::pool(sizeof(PersistentClockTick), "");

namespace {

constexpr char kTableName[] = "+ClockTicks";

// Turns the rows of "+ClockTicks" into ticks held by the restart's
// recoverer.
class TickRowRecoverer {
 public:
  explicit TickRowRecoverer(MThreadRecoverer& recoverer) : recoverer_(recoverer) {}

  void recover(const IndependentObjectHeader& header, TypedValuesImpl<8, 1>&& row,
               persistence::Table<IndependentObjectHeader>&) {
    if (recoverer_.find(header.objId) != nullptr) return;  // a row read twice keeps its first tick
    // An empty row gives a tick at time 0. The time is read here, before the row is moved away
    // below.
    const double time = row.size() != 0 ? row[0].f : 0.0;
    recoverer_.recoveredObject(header.objId, new PersistentClockTick(header.objId, time), std::move(row));
  }

 private:
  MThreadRecoverer& recoverer_;
};

}  // namespace

PersistentClockTick::PersistentClockTick(const ClockTick& tick, const CorrObjBaseConstructorArgs& args)
    : ClockTick(tick.time, tick.timeSet, tick.wentBackwards) {
  if (args.context != nullptr) {
    init(*args.context);
  } else {
    // With no context to draw on, the id is the old value of the process-wide counter: a counter
    // at 7 gives id 7 and moves to 8.
    setObjId(static_cast<uint64_t>(Context::nextObjId.fetch_add(1)));
  }
  // The row is keyed by the object id, so the id has to be set before this.
  persistImpl();
}

// Writes no row: the tick comes from one that is already in the table.
PersistentClockTick::PersistentClockTick(uint64_t id, double time) : ClockTick(time), DirtyableObject(id) {}

PersistentClockTick::~PersistentClockTick() {
  if (clockTickTable == nullptr) return;
  IndependentObjectHeader header(getObjId());
  clockTickTable->removeRow(header);
}

persistence::DirtyableObject* PersistentClockTick::copyToPersisted(Executor**, const CorrObjBaseConstructorArgs&) {
  return this;
}

void PersistentClockTick::persistImpl() {
  if (clockTickTable == nullptr) return;
  TypedValuesImpl<8, 1> row(clockTickTable->getSchema().userTypes());
  row.checkSize(1);
  persistence::CellValue cell;
  cell.f = time;
  row.setValue(0, persistence::FLOAT, cell);
  IndependentObjectHeader header(getObjId());
  clockTickTable->updateRow(header, std::move(row));
}

// The pool's blocks have the size of this class, which is enough because the class is final.
void* PersistentClockTick::operator new(std::size_t) { return pool.alloc(); }

void PersistentClockTick::operator delete(void* block) { pool.free(block); }

void PersistentClockTick::staticInit() {
  persistence::PersistInterface* store = persistence::PersistInterface::singleton;
  if (store == nullptr || !store->isEnabled()) return;
  persistence::Schema schema(kTableName, persistence::INDEPENDENT_OBJECT_HEADER);
  schema.addUserColumn("+time", persistence::FLOAT);
  clockTickTable = store->openTable<IndependentObjectHeader>(schema, {}, false);
}

void PersistentClockTick::recoverObjects(MThreadRecoverer& recoverer) {
  staticInit();
  if (clockTickTable == nullptr) return;
  TickRowRecoverer rows(recoverer);
  clockTickTable->recoverObjects(rows);
}

}  // namespace com::veloq::zavuvivivu
