/*
 * Keeps a listener value and its stream element pointing at each other consistently. Each change
 * of element lets go of the old one before the pointer is replaced, then marks the value as
 * changed if its owner is persistent. The row carries only the element's persistent id, which
 * recovery turns back into a pointer through setElement, the same path as a live change.
 */
#include "types/ListenerForStreaming.h"

#include <cinttypes>

#include "engineclient/StringBuffer.h"
#include "execution/MThread.h"
#include "execution/RecoveredObjects.h"
#include "runtime/EngineLogger.h"
#include "runtime/TypeDisc.h"
#include "types/Persistent.h"
#include "types/StreamListenerElement.h"
#include "types/ToString.h"
#include "types/ZavuvivivuListenerType.h"

namespace com::veloq::zavuvivivu {

using Listener = ZavuvivivuListener::ForStreaming;

// Without this the element would keep a reference to the slot of a destroyed value.
Listener::~ForStreaming() { detach(); }

void Listener::attach() {
  // The element is given the member itself, since it clears that slot when it goes.
  if (element_ != nullptr) element_->attachListener(element_);
}

void Listener::detach() {
  if (element_ != nullptr) element_->detachListener(element_);
}

void Listener::setElement(StreamListenerElement* element) {
  // Must precede the assignment, because detach reaches the old element through element_.
  detach();
  element_ = element;
  attach();
  recordChange();
}

void Listener::quit(MThread* instance) {
  if (element_ == nullptr) return;
  StreamListenerElement* element = element_;
  // A null instance falls back to the value's own owner.
  MThread* owner = instance != nullptr ? instance : getOwner();
  // A deletion queued for the end of the network's pass would clear this
  // value's pointer then: the value lets go of the element first.
  detach();
  element->quit(owner);
  element_ = nullptr;
  recordChange();
}

void Listener::recordChange() {
  MThread* owner = getOwner();
  if (owner != nullptr && owner->isPersistent()) mutating(owner);
}

void Listener::toStringDebug(visitors::ToString& v) {
  // The element is named by its address.
  writeDetail(v, " (stream ", element_ != nullptr, element_ != nullptr ? element_->dumpNumber() : 0);
}

std::shared_ptr<persistence::Table<persistence::ObjectHeader> >& Listener::persistenceTable(
    ZavuvivivuListenerType* type) {
  return type->streamTable;
}

void Listener::writeRow(persistence::TypedValuesImpl<8, 1>& row) {
  const int64_t id = element_ == nullptr ? 0 : static_cast<int64_t>(element_->persistentId());
  row.setValue(0, persistence::REFERENCE, persistence::cellOf(id));
}

void Listener::readRow(const persistence::TypedValuesImpl<8, 1>& row, persistence::RecoveredObjects* recovered) {
  // An id of 0 means no element, so an empty row or unreadable reference text ends as an empty
  // value without a warning.
  uint64_t id = 0;
  if (row.size() > 0) {
    // An old store may hold the reference as text ("r:<id>").
    if (row.getTypes()[0] == persistence::REFERENCE_OR_STRING) {
      if (!persistence::detail::parseReferenceText(row[0].s, id)) id = 0;
    } else {
      id = row[0].u;
    }
  }
  if (id == 0 || recovered == nullptr) {
    setElement(nullptr);
    return;
  }
  // The cast also gives null for a recovered object of another kind, which is then treated like an
  // id that was not found.
  auto* element = dynamic_cast<StreamListenerElement*>(recovered->find(id));
  if (element == nullptr) {
    engineLog(logging::LoggingService::WARN,
              "Recovered listener value %" PRIu64 " refers to stream listener %" PRIu64
              " which was not recovered; it stays empty",
              static_cast<uint64_t>(dynamic_cast<persistence::PersistentObject*>(this)->getObjId()), id);
  }
  setElement(element);
}

}  // namespace com::veloq::zavuvivivu
