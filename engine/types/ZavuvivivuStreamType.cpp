/*
 * Keeps one stream type for each element type and activates it once the element type is active.
 * getStreamType looks in elementToStreamMap first; for a new type it either activates it at once
 * or queues it on the element. Activation adds the methods, ties the type to its element and opens
 * the table, and the destructor takes the map entry out again.
 */
#include "types/ZavuvivivuStreamType.h"

#include <string>

#include "connectivity/data_t.h"
#include "execution/MThread.h"
#include "persistence/PersistInterface.h"
#include "runtime/Schema.h"
#include "types/NameStore.h"
#include "types/NamedObject.h"
#include "types/StreamFlow.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuRoutine.h"

namespace com::veloq::zavuvivivu {

namespace {

// "quit": ends the flow of a bound stream, then reports the change so that
// a persistent stream is written again.
ZavuvivivuValue quitStream(MThread* instance, ZavuvivivuValue* args) {
  auto* stream = static_cast<ZavuvivivuStream*>(args[0].o);
  // An unbound stream skips the quit but still reports a change below, so calling this on one is
  // allowed.
  if (stream->flow != nullptr) stream->flow->quit(instance);
  stream->mutating(instance);
  return ZavuvivivuValue();
}

}  // namespace

// The name is built from the element's full name, so names nest: element E gives "stream<E>", and
// a stream of that gives "stream<stream<E>>". The type starts inactive because of the final false.
ZavuvivivuStreamType::ZavuvivivuStreamType(ZavuvivivuType* element)
    : TypeScaffold(("stream<" + element->getFullName() + ">").c_str(), NameStore::root, false),
      elementType(element) {}

ZavuvivivuStreamType* ZavuvivivuStreamType::getStreamType(ZavuvivivuType* element, ZavuvivivuTypeDependent* user) {
  auto found = elementToStreamMap.find(element);
  if (found) {
    ZavuvivivuStreamType* type = found.value();
    if (user != nullptr) type->registerDependency(user);
    return type;
  }
  auto* type = new ZavuvivivuStreamType(element);
  if (element->isActive()) {
    type->activate();
  } else {
    // The element calls back when it becomes active. Until then activate() has not cleared the two
    // flags, so they are cleared here to keep the waiting type from passing as routable or
    // comparable.
    element->addWaitingDependant(type);
    type->isRoutable = false;
    type->isComparable = false;
  }
  if (user != nullptr) type->registerDependency(user);
  // The map takes the value first and the key second.
  elementToStreamMap.add(type, element);
  return type;
}

ZavuvivivuStreamType::~ZavuvivivuStreamType() {
  auto found = elementToStreamMap.find(elementType);
  // The entry is removed only if it is this very object, so destroying a type that is not the
  // mapped one leaves the mapped one findable.
  if (found && found.value() == this) elementToStreamMap.remove(elementType);
  table.reset();
}

void ZavuvivivuStreamType::activate() {
  // Without this guard a second call would add "clone" and "quit" again and repeat the
  // registration on the element.
  if (isActive()) return;
  ZavuvivivuType* receiver[] = {this};
  implementMethod<&clone_method>("clone", receiver, 1, this, true, ZavuvivivuRoutine::noEscapes, nullptr,
                                 ZavuvivivuRoutine::noEscapes);
  implementMethod<&quitStream>("quit", receiver, 1, nullptr, true, nullptr, nullptr, nullptr);
  isRoutable = false;
  isComparable = false;
  // This makes the stream type a dependant of its element type, the reverse of the user
  // registration in getStreamType, where others depend on the stream type.
  elementType->registerDependency(this);
  TypeScaffold::activate();
  initPersistenceSchema();
}

void ZavuvivivuStreamType::initPersistenceSchema() {
  persistence::PersistInterface* store = persistence::PersistInterface::singleton;
  // With no store, or a disabled one, the table stays null and the type works without persistence.
  if (store == nullptr || !store->isEnabled()) return;
  persistence::Schema schema(getFullName(), persistence::OBJECT_HEADER);
  schema.addUserColumn("+flowId", persistence::INTEGER);
  table = store->openTable<persistence::ObjectHeader>(schema, {}, false);
}

ZavuvivivuType::data_t ZavuvivivuStreamType::toData(ZavuvivivuValue, unsigned*, const DataSerialiseArgs&) {
  return data_t("This was a stream");
}

void ZavuvivivuStreamType::parse(ZavuvivivuValue& out, DataParseArgs&) {
  // Cleared before the throw so that no old pointer is left in the result.
  out.o = nullptr;
  throw ZavuvivivuException("Illegal to try to send a stream into a zavuvivivu", "OtherInternalException");
}

}  // namespace com::veloq::zavuvivivu
