/*
 * Moves single cells between a node and its persisted row, and serves the walks that need the
 * network or the collector's state. Cells are matched by position alone: putCell appends and
 * takeCell steps forward one, so a node's members must be persisted and recovered in the same
 * order.
 */
#include "streams/network/NodeState.h"

#include <string>

#include "execution/MThread.h"
#include "runtime/TypedValuesIterator.h"
#include "streams/network/Network.h"
#include "streams/network/Node.h"
#include "streams/network/Query.h"
#include "execution/GCState.h"

namespace com::veloq::zavuvivivu::esq::nodestate {

void putCell(visitors::Persist& visitor, ZavuvivivuValue value) {
  if (visitor.cells != nullptr) visitor.cells->put(value);
}

namespace {

// The next cell of the walk's row read by read(cells, args) into value.
template <class Read>
bool takeCellBy(visitors::Recover& visitor, ZavuvivivuValue& value, Read read) {
  if (visitor.cells == nullptr || visitor.instance == nullptr) return false;
  const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(visitor.instance);
  value = read(*visitor.cells, args);
  // Moves on only after the read, so the next member listed starts at its own cell.
  ++visitor.cells->index;
  return true;
}

}  // namespace

bool takeCell(visitors::Recover& visitor, ZavuvivivuValue& value) {
  return takeCellBy(visitor, value, [&](const persistence::TypedValuesIterator& cells,
                                        const CorrObjBaseConstructorArgs& args) {
    return cells.getValue(args, visitor.recovered);
  });
}

bool takeCell(visitors::Recover& visitor, ZavuvivivuValue& value, const persistence::RecoveredSlot& slot) {
  return takeCellBy(visitor, value, [&](const persistence::TypedValuesIterator& cells,
                                        const CorrObjBaseConstructorArgs& args) {
    return cells.getValue(args, visitor.recovered, slot);
  });
}

void recoverWakeup(Node& node, double due, visitors::Recover& visitor) {
  // With a recovered due of 50, a node set to wake at 20 is rescheduled, while one already at 50
  // is left alone.
  if (due == 0 || node.wakeupTime() == due || visitor.instance == nullptr) return;
  // Set first, because rescheduleWakeup is handed the network but not the due time.
  node.setWakeupTime(due);
  node.rescheduleWakeup(*Network::from(visitor.instance->createEsqNetwork()));
}

void reportWindowSize(visitors::Mark<>& visitor, Owner* owner, uint64_t held) {
  GCState& state = visitor.state;
  // A tie returns too: with 500 recorded, 500 stops here and 501 builds a name.
  if (held <= state.largestContainerSize) return;
  // The report reads the name after the marking; one name per thread
  // serves, since only the largest container's is kept.
  thread_local std::string name;
  name = "Stream window at " + placeOf(owner);
  state.updateContainerSize(name.c_str(), held);
}

}  // namespace com::veloq::zavuvivivu::esq::nodestate
