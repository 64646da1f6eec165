#include "types/ZavuvivivuAnyType.h"

#include <cstring>
#include <string>

#include "connectivity/data_t.h"
#include "engineclient/StringBuffer.h"
#include "events/ZavuvivivuBoxedPrimitiveType.h"
#include "events/ZavuvivivuEvent.h"
#include "types/ZavuvivivuException.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuPrimitiveType.h"

namespace com::veloq::zavuvivivu {

ZavuvivivuAnyType::ZavuvivivuAnyType(const char* name, NamedParent* parent) : ZavuvivivuType(name, parent, true) {
  hasReferences = true;
  mayContainAny = true;
}

ZavuvivivuValue ZavuvivivuAnyType::boxIfNeeded(ZavuvivivuValue value, ZavuvivivuType* type,
                                               const CorrObjBaseConstructorArgs& args) {
  if (type == nullptr) return ZavuvivivuValue();
  if (!type->isPrimitive) return value;
  auto* boxType =
      static_cast<ZavuvivivuBoxedPrimitiveType*>(static_cast<ZavuvivivuPrimitiveType*>(type)->getBoxedType());
  return ZavuvivivuValue::fromObject(boxType->box(value, args));
}

ZavuvivivuType* ZavuvivivuAnyType::heldType(ZavuvivivuObjectBase* held) {
  ZavuvivivuType* type = held->getType();
  if (auto* box = dynamic_cast<ZavuvivivuBoxedPrimitiveType*>(type)) return box->getPrimitive();
  return type;
}

llvm::Type* ZavuvivivuAnyType::getLLVMType() { return nullptr; }

void ZavuvivivuAnyType::initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs&) { out = ZavuvivivuValue(); }

bool ZavuvivivuAnyType::equalImpl(ZavuvivivuValue a, ZavuvivivuValue b) {
  if (a.o == b.o) return true;
  if (a.o == nullptr || b.o == nullptr) return false;
  // Different types are never equal: integer 1 is not float 1.0.
  if (a.o->getType() != b.o->getType()) return false;
  return a.o->getType()->equalImpl(a, b);
}

uint64_t ZavuvivivuAnyType::hashImpl(ZavuvivivuValue v) { return v.o == nullptr ? 0 : v.o->getType()->hashImpl(v); }

int ZavuvivivuAnyType::compareImpl(ZavuvivivuValue a, ZavuvivivuValue b) {
  if (a.o == b.o) return 0;
  if (a.o == nullptr) return -1;
  if (b.o == nullptr) return 1;
  if (a.o->getType() == b.o->getType()) return a.o->getType()->compareImpl(a, b);
  return std::strcmp(heldType(a.o)->getFullName().c_str(), heldType(b.o)->getFullName().c_str());
}

void ZavuvivivuAnyType::toString(ZavuvivivuValue v, StringBuffer& out, bool full, unsigned* backRefCounter) {
  ZavuvivivuObjectBase* held = v.o;
  // Walk indexes are 0 outside a numbered walk, so a set index is a number
  // the counter gave out.
  if (held != nullptr && backRefCounter != nullptr && held->usesCyclicRefs() && held->getIndex() != 0) {
    out << "@" << std::to_string(held->getIndex()).c_str();
    return;
  }
  out << "any(";
  if (held != nullptr) {
    out << heldType(held)->getFullName().c_str() << ",";
    held->getType()->toString(v, out, full, backRefCounter);
  }
  out << ")";
}

ZavuvivivuType::data_t ZavuvivivuAnyType::toData(ZavuvivivuValue v, unsigned* backRefCounter,
                                                 const DataSerialiseArgs& args) {
  if (v.o == nullptr) return data_t();
  return v.o->getType()->toData(v, backRefCounter, args);
}

void ZavuvivivuAnyType::parse(ZavuvivivuValue&, StringParseArgs&) { throw ZavuvivivuRuntimeException(); }

void ZavuvivivuAnyType::parse(ZavuvivivuValue&, DataParseArgs&) { throw ZavuvivivuRuntimeException(); }

}  // namespace com::veloq::zavuvivivu
