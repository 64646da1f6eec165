#include "types/ZavuvivivuListenerType.h"

#include "connectivity/data_t.h"
#include "persistence/PersistInterface.h"
#include "runtime/Schema.h"
#include "types/Persistent.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuException.h"
#include "types/ZavuvivivuRoutine.h"

namespace com::veloq::zavuvivivu {

ZavuvivivuType* ZavuvivivuType::listenerType = nullptr;

namespace {

constexpr const char* kNotReadable = "Illegal to try to send a listener into a zavuvivivu";

// "quit": stops what the handle refers to.
ZavuvivivuValue quitListener(MThread* instance, ZavuvivivuValue* args) {
  static_cast<ZavuvivivuListener*>(args[0].o)->quit(instance);
  return ZavuvivivuValue();
}

}  // namespace

ZavuvivivuListenerType::ZavuvivivuListenerType() : TypeScaffold("listener", NameStore::root, true) {
  isRoutable = false;
  isParsable = false;
  isComparable = false;
}

ZavuvivivuListenerType::~ZavuvivivuListenerType() { table.reset(); }

void ZavuvivivuListenerType::initialiseMethods() {
  ZavuvivivuType* receiver[] = {this};
  implementMethod<&quitListener>("quit", receiver, 1, nullptr, true, nullptr, nullptr, nullptr);
}

void ZavuvivivuListenerType::initPersistenceSchema() {
  persistence::PersistInterface* store = persistence::PersistInterface::singleton;
  if (store == nullptr || !store->isEnabled() || table != nullptr) return;
  persistence::Schema schema(getFullName(), persistence::OBJECT_HEADER);
  table = store->openTable<persistence::ObjectHeader>(schema, {}, false);
}

bool ZavuvivivuListenerType::equalImpl(ZavuvivivuValue a, ZavuvivivuValue b) { return a.o == b.o; }

uint64_t ZavuvivivuListenerType::hashImpl(ZavuvivivuValue v) { return reinterpret_cast<uintptr_t>(v.o); }

int ZavuvivivuListenerType::compareImpl(ZavuvivivuValue a, ZavuvivivuValue b) {
  const auto x = reinterpret_cast<uintptr_t>(a.o);
  const auto y = reinterpret_cast<uintptr_t>(b.o);
  return x < y ? -1 : (x > y ? 1 : 0);
}

ZavuvivivuType::data_t ZavuvivivuListenerType::toData(ZavuvivivuValue, unsigned*, const DataSerialiseArgs&) {
  return data_t("This was a listener");
}

void ZavuvivivuListenerType::parse(ZavuvivivuValue& out, DataParseArgs&) {
  out.o = nullptr;
  throw ZavuvivivuException(kNotReadable, "IllegalArgumentException");
}

}  // namespace com::veloq::zavuvivivu
