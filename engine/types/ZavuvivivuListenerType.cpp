/*
 * Implements the type object for listener handles. Its script methods forward to the handle passed
 * as the first argument, while equality, hash, order and data form ignore the handle altogether.
 * initPersistenceSchema fills the three table pointers that recoverObjectsImpl later reads, so
 * rows come back only for tables opened by then.
 */
#include "types/ZavuvivivuListenerType.h"

#include "connectivity/data_t.h"
#include "persistence/ColumnRenamer.h"
#include "persistence/PersistInterface.h"
#include "runtime/Schema.h"
#include "types/ListenerForEventExpression.h"
#include "types/ListenerForStreaming.h"
#include "types/NameStore.h"
#include "types/Persistent.h"
#include "types/PersistentRecoverer.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuRoutine.h"

namespace com::veloq::zavuvivivu {

ZavuvivivuType* ZavuvivivuType::listenerType = nullptr;

namespace {

constexpr const char* kNotReadable = "Illegal to try to send a listener into a zavuvivivu";

// The cast is unchecked. It relies on the methods being registered with this type as their single
// parameter, which makes args[0] a listener.
ZavuvivivuListener* receiver(ZavuvivivuValue* args) { return static_cast<ZavuvivivuListener*>(args[0].o); }

// "quit": stops what the handle refers to.
ZavuvivivuValue quitListener(MThread* instance, ZavuvivivuValue* args) {
  receiver(args)->quit(instance);
  return ZavuvivivuValue();
}

// "serialise": the text of the listener's event expression.
ZavuvivivuValue serialiseListener(MThread* instance, ZavuvivivuValue* args) {
  return receiver(args)->serialise(instance);
}

// "empty": nothing listens behind the handle.
ZavuvivivuValue emptyListener(MThread*, ZavuvivivuValue* args) {
  ZavuvivivuValue result;
  // The sense is inverted: a handle whose isSet() is true yields 0, and one that is no longer set
  // yields 1.
  result.u = receiver(args)->isSet() ? 0 : 1;
  return result;
}

// Reads the rows of one kind's table (nothing when it is not open).
template <class Kind>
void recoverKind(ZavuvivivuListenerType* type, const std::shared_ptr<persistence::Table<persistence::ObjectHeader> >& table,
                 MThreadRecoverer& recoverer) {
  if (table == nullptr) return;
  PersistentRecoverer<ZavuvivivuListenerType, Kind> rows(recoverer, type);
  table->recoverObjects(rows);
}

}  // namespace

ZavuvivivuListenerType::ZavuvivivuListenerType() : TypeScaffold("listener", NameStore::root, true) {
  // The base object's notRoutableDynamic and canHashImpl answer from isRoutable and isComparable,
  // so by default a listener reports itself as not routable and not hashable.
  isRoutable = false;
  isParsable = false;
  isComparable = false;
}

ZavuvivivuListenerType::~ZavuvivivuListenerType() {
  eventExpressionTable.reset();
  streamTable.reset();
  table.reset();
}

void ZavuvivivuListenerType::initialiseMethods() {
  // The receiver is the sole parameter, hence the count of 1 in each registration below.
  ZavuvivivuType* self[] = {this};
  addMethod(getToStringMethod(this));
  implementMethod<&quitListener>("quit", self, 1, nullptr, true, nullptr, nullptr, nullptr);
  implementMethod<&serialiseListener>("serialise", self, 1, ZavuvivivuType::stringType, true, nullptr, nullptr,
                                      nullptr);
  implementMethod<&emptyListener>("empty", self, 1, ZavuvivivuType::boolType, false, nullptr, nullptr, nullptr);
}

void ZavuvivivuListenerType::recoverObjectsImpl(MThreadRecoverer& recoverer) {
  ZavuvivivuObjectBaseType::recoverObjectsImpl(recoverer);
  // Testing the level first avoids building the full name when debug logging is off.
  if (engineLogEnabled(logging::LoggingService::DEBUG)) {
    engineLog(logging::LoggingService::DEBUG, "Recovering for type %s", getFullName().c_str());
  }
  recoverKind<ZavuvivivuListener::ForEventExpression>(this, eventExpressionTable, recoverer);
  recoverKind<ZavuvivivuListener::ForStreaming>(this, streamTable, recoverer);
  recoverKind<ZavuvivivuListener::Dummy>(this, table, recoverer);
}

void ZavuvivivuListenerType::initPersistenceSchema() {
  persistence::PersistInterface* store = persistence::PersistInterface::singleton;
  // `table` is assigned last, so a non-null value means all three tables were opened and a
  // repeated call does nothing. If an earlier openTable throws, it stays null and a later call
  // starts again from the first table.
  if (store == nullptr || !store->isEnabled() || table != nullptr) return;
  persistence::Schema eventExpressions("+listener_eventexpression", persistence::OBJECT_HEADER);
  eventExpressions.addUserColumn("+eventId", persistence::INTEGER);
  eventExpressionTable = store->openTable<persistence::ObjectHeader>(eventExpressions, {}, false);

  persistence::Schema streams("+listener_stream", persistence::OBJECT_HEADER);
  streams.addUserColumn("+streamListener", persistence::REFERENCE);
  // The type is REFERENCE on both sides, so only the column's name changes. The renamer is passed
  // by address and must stay alive across the openTable call.
  persistence::ColumnRenamer renamer("+streamId", persistence::REFERENCE, "+streamListener", persistence::REFERENCE);
  streamTable = store->openTable<persistence::ObjectHeader>(streams, {&renamer}, true);

  persistence::Schema dummies("+listener_dummy", persistence::OBJECT_HEADER);
  table = store->openTable<persistence::ObjectHeader>(dummies, {}, false);
}

// This, hashImpl and compareImpl must agree. Two different handles count as equal, so they need
// the same hash and order 0; a hash taken from the address, for instance, would break hashed
// lookups.
bool ZavuvivivuListenerType::equalImpl(ZavuvivivuValue, ZavuvivivuValue) { return true; }

uint64_t ZavuvivivuListenerType::hashImpl(ZavuvivivuValue) { return 0; }

int ZavuvivivuListenerType::compareImpl(ZavuvivivuValue, ZavuvivivuValue) { return 0; }

ZavuvivivuType::data_t ZavuvivivuListenerType::toData(ZavuvivivuValue, unsigned*, const DataSerialiseArgs&) {
  return data_t("This was a listener");
}

void ZavuvivivuListenerType::parse(ZavuvivivuValue& out, DataParseArgs&) {
  // Cleared before the throw, so a caller that cleans up after the exception finds null and not a
  // stale pointer.
  out.o = nullptr;
  throw ZavuvivivuException(kNotReadable, "OtherInternalException");
}

}  // namespace com::veloq::zavuvivivu
