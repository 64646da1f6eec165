// The members of the listener handle on an event expression, kept with the
// event expressions they attach to and quit.
#include "types/ListenerForEventExpression.h"

#include <cinttypes>

#include "engineclient/StringBuffer.h"
#include "events/ZavuvivivuEventExpression.h"
#include "execution/RecoveredObjects.h"
#include "runtime/EngineLogger.h"
#include "runtime/PersistentObject.h"
#include "types/Persistent.h"
#include "types/ToString.h"
#include "types/ZavuvivivuListenerType.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {

using Listener = ZavuvivivuListener::ForEventExpression;

Listener::~ForEventExpression() {
  if (expression_ != nullptr) expression_->detachListener(this);
}

void Listener::attach(ZavuvivivuEventExpression* expression) {
  expression_ = expression;
  if (expression != nullptr) expression->attachListener(this);
}

ZavuvivivuValue Listener::serialise(MThread* instance) {
  if (expression_ == nullptr) return ZavuvivivuListener::serialise(instance);
  StringBuffer text;
  expression_->toStringSerialise(text);
  text.terminate();
  return ZavuvivivuValue::fromObject(
      ZavuvivivuString::create(text.data == nullptr ? "" : text.data, MThread::getCorrObjConsArgs(instance), false));
}

void Listener::quit(MThread*) {
  if (expression_ == nullptr) return;
  // Ending the listener normally clears this value through the expression
  // (which may be gone afterwards); work it cannot finish now goes on from
  // its context's fast track.
  Context* context = expression_->getContext();
  EventExpression::continueInContext(context, expression_->del());
  if (expression_ != nullptr) expression_->detachListener(this);
}

void Listener::toStringDebug(visitors::ToString& v) {
  writeDetail(v, " (event-expression", expression_ != nullptr,
              expression_ == nullptr ? 0 : static_cast<uint64_t>(expression_->getId()));
}

void Listener::clear() {
  expression_ = nullptr;
  mutating(getOwner());
}

std::shared_ptr<persistence::Table<persistence::ObjectHeader> >& Listener::persistenceTable(
    ZavuvivivuListenerType* type) {
  return type->eventExpressionTable;
}

void Listener::writeRow(persistence::TypedValuesImpl<8, 1>& row) {
  auto* persistent = dynamic_cast<persistence::PersistentObject*>(expression_);
  const int64_t id = persistent == nullptr ? 0 : static_cast<int64_t>(persistent->getObjId());
  row.setValue(0, persistence::INTEGER, persistence::cellOf(id));
}

void Listener::readRow(const persistence::TypedValuesImpl<8, 1>& row, persistence::RecoveredObjects* recovered) {
  const uint64_t id = row.size() > 0 ? static_cast<uint64_t>(row[0].i) : 0;
  if (id == 0 || recovered == nullptr) return;
  auto* expression = dynamic_cast<ZavuvivivuEventExpression*>(recovered->find(id));
  if (expression == nullptr) {
    // A damaged or partly written store: the value stays empty, as one
    // whose listener has ended.
    engineLog(logging::LoggingService::WARN,
              "Recovered listener value %" PRIu64 " refers to listener %" PRIu64
              " which was not recovered; it stays empty",
              static_cast<uint64_t>(dynamic_cast<persistence::PersistentObject*>(this)->getObjId()), id);
    return;
  }
  attach(expression);
}

}  // namespace com::veloq::zavuvivivu
