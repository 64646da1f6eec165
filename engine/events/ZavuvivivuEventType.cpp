#include "events/ZavuvivivuEventType.h"

#include "connectivity/data_t.h"
#include "events/ZavuvivivuEvent.h"
#include "types/ToString.h"
#include "types/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

ZavuvivivuEventType::ZavuvivivuEventType(const char* name, NamedParent* parent) : ZavuvivivuType(name, parent, true) {
  isSendable = true;
  isRoutable = true;
  isParsable = true;
  hasReferences = true;
}

llvm::Type* ZavuvivivuEventType::getLLVMType() { return nullptr; }

void ZavuvivivuEventType::initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs& args) {
  ZavuvivivuEvent* event = ZavuvivivuEvent::factory(this, args);
  out.o = event;
  for (unsigned i = 0; i < event->numFields(); ++i) getMemberType(i)->initialise(event->slot(i), args);
}

bool ZavuvivivuEventType::equalImpl(ZavuvivivuValue a, ZavuvivivuValue b) {
  if (a.o == b.o) return true;
  if (a.o == nullptr || b.o == nullptr) return false;
  auto* x = static_cast<ZavuvivivuEvent*>(a.o);
  auto* y = static_cast<ZavuvivivuEvent*>(b.o);
  for (unsigned i = 0; i < x->numFields(); ++i) {
    if (!getMemberType(i)->equalImpl(x->slot(i), y->slot(i))) return false;
  }
  return true;
}

uint64_t ZavuvivivuEventType::hashImpl(ZavuvivivuValue v) {
  if (v.o == nullptr) return 0;
  auto* event = static_cast<ZavuvivivuEvent*>(v.o);
  uint64_t h = event->numFields();
  for (unsigned i = 0; i < event->numFields(); ++i) {
    h = ((h << 13) | (h >> 51)) ^ getMemberType(i)->hashImpl(event->slot(i));
  }
  return h;
}

int ZavuvivivuEventType::compareImpl(ZavuvivivuValue a, ZavuvivivuValue b) {
  if (a.o == b.o) return 0;
  if (a.o == nullptr) return -1;
  if (b.o == nullptr) return 1;
  auto* x = static_cast<ZavuvivivuEvent*>(a.o);
  auto* y = static_cast<ZavuvivivuEvent*>(b.o);
  for (unsigned i = 0; i < x->numFields(); ++i) {
    int c = getMemberType(i)->compareImpl(x->slot(i), y->slot(i));
    if (c != 0) return c;
  }
  return 0;
}

void ZavuvivivuEventType::toString(ZavuvivivuValue v, StringBuffer& out, bool full, unsigned* backRefCounter) {
  auto* event = static_cast<ZavuvivivuEvent*>(v.o);
  out << getFullName().c_str();
  visitors::ToString visitor(out, full, backRefCounter);
  visitors::ToString::Stepper stepper(visitor, "(,)", event->numFields());
  for (unsigned i = 0; i < event->numFields(); ++i) {
    visitor.valueType = getMemberType(i);
    visitor.writeValue(event->slot(i));
    stepper.step();
  }
}

ZavuvivivuType::data_t ZavuvivivuEventType::toData(ZavuvivivuValue, unsigned*, const DataSerialiseArgs&) {
  throw ZavuvivivuRuntimeException();
}

void ZavuvivivuEventType::parse(ZavuvivivuValue& out, StringParseArgs& args) { ZavuvivivuEvent::factory(this, out, args); }

void ZavuvivivuEventType::parse(ZavuvivivuValue&, DataParseArgs&) { throw ZavuvivivuRuntimeException(); }

}  // namespace com::veloq::zavuvivivu
