// PersistentClockTick: a clock tick waiting in a persistent context's queue,
// with a row of its own in the store table "+ClockTicks" (key "+objId", the
// tick's persistent id; user column "+time", its time).
//
// A context that saves its queue replaces each plain tick it holds by one of
// these (ClockTick::copyToPersisted), so every persistent context gets its
// own copy and row while the plain tick stays shared by the others. The row
// is written when the tick is made and removed when it is destroyed (after
// its context ran it). At a restart recoverObjects rebuilds every row as a
// tick (both flags clear) and hands it to the recoverer, which puts it back
// in its queue.
//
//   PersistentClockTick::staticInit();                  // engine start
//   PersistentClockTick::recoverObjects(recoverer);     // restart
//
// Thread safety: as ClockTick; the table is opened before contexts run, and
// made and destroyed ticks queue their row changes on it (the table takes
// its own lock).
#ifndef VQENGINE_EVENTS_PERSISTENTCLOCKTICK_H
#define VQENGINE_EVENTS_PERSISTENTCLOCKTICK_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "execution/ClockTick.h"
#include "platform/ObjectPool.h"
#include "runtime/DirtyableObject.h"
#include "runtime/IndependentObjectHeader.h"

namespace com::veloq::zavuvivivu {

class MThreadRecoverer;

namespace persistence {
template <typename Header>
class Table;
}  // namespace persistence

class PersistentClockTick final : public ClockTick, public persistence::DirtyableObject {
 public:
  // A copy of tick (time and both flags) with a new persistent id; queues
  // its row.
  PersistentClockTick(const ClockTick& tick, const CorrObjBaseConstructorArgs& args);
  // A recovered tick with the id of its row.
  PersistentClockTick(uint64_t id, double time);
  // Queues the removal of the tick's row.
  ~PersistentClockTick() override;

  // Already persistent: answers itself and leaves *out alone.
  persistence::DirtyableObject* copyToPersisted(Executor** out, const CorrObjBaseConstructorArgs& args) override;
  // Queues the update of the tick's row.
  void persistImpl() override;

  static void* operator new(std::size_t size);
  static void operator delete(void* block);

  // Opens "+ClockTicks" as clockTickTable when the store is enabled.
  static void staticInit();
  // Opens the table (staticInit) and hands a tick for each of its rows to
  // recoverer under the row's id.
  static void recoverObjects(MThreadRecoverer& recoverer);

  static std::shared_ptr<persistence::Table<persistence::IndependentObjectHeader>> clockTickTable;
  static ObjectPool pool;
};

}  // namespace com::veloq::zavuvivivu

#endif
