#include "types/ZavuvivivuRoutine.h"

#include <vector>

#include "engineclient/StringBuffer.h"
#include "execution/Context.h"
#include "persistence/PersistInterface.h"
#include "runtime/ObjectHeader.h"
#include "types/ReflectionResult.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {

using persistence::ObjectHeader;
using persistence::PersistInterface;

const unsigned ZavuvivivuRoutine::noEscapes[6] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                                  0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};

namespace {

ZavuvivivuDynamicCallableType::Sig signatureOf(unsigned paramCount, ZavuvivivuType* returnType,
                                               ZavuvivivuType* const* paramTypes) {
  ZavuvivivuDynamicCallableType::Sig sig;
  sig.returnType = returnType;
  sig.paramTypes.assign(paramTypes, paramTypes + paramCount);
  return sig;
}

// The action type of the routine's signature, made and registered for its
// owner before the object part is built on it.
ZavuvivivuType* routineType(ZavuvivivuTypeDependent* owner, unsigned paramCount, ZavuvivivuType* returnType,
                            ZavuvivivuType* const* paramTypes) {
  return ZavuvivivuDynamicCallableType::getType(signatureOf(paramCount, returnType, paramTypes), owner);
}

bool storeRunning() {
  PersistInterface* store = PersistInterface::singleton;
  return store != nullptr && store->isEnabled() && store->getState() == PersistInterface::RUNNING;
}

}  // namespace

ZavuvivivuRoutine::ZavuvivivuRoutine(ZavuvivivuTypeDependent* owner, const std::string& name, unsigned paramCount,
                                     ZavuvivivuType* returnType, ZavuvivivuType* const* paramTypes, bool isStatic,
                                     bool hasSideEffects, const unsigned* notEscaping, const unsigned* notReturned,
                                     const unsigned* notMutated)
    : ZavuvivivuDynamicCallable(routineType(owner, paramCount, returnType, paramTypes),
                                ZavuvivivuObjectBase::nullArgs),
      hasSideEffects(hasSideEffects),
      isStatic(isStatic),
      paramsNotEscaping(paramCount, notEscaping),
      paramsNotReturned(paramCount, notReturned),
      paramsNotMutated(paramCount, notMutated),
      owner_(owner),
      name_(name) {
  // Closures of this routine find their type already made, so run-time
  // code rarely needs the map's write side. A static routine binds no
  // receiver and has none.
  if (paramCount != 0 && !isStatic) {
    ZavuvivivuDynamicCallableType::getType(getCallableType()->getSig().closed(), owner);
  }
  if (storeRunning()) setRoutineId();
}

ZavuvivivuRoutine::ZavuvivivuRoutine(ZavuvivivuTypeDependent* owner, const std::string& name,
                                     ZavuvivivuDynamicCallableType* type, bool isStatic, bool hasSideEffects)
    : ZavuvivivuDynamicCallable(type, ZavuvivivuObjectBase::nullArgs),
      hasSideEffects(hasSideEffects),
      isStatic(isStatic),
      paramsNotEscaping(type->getParamCount(), nullptr),
      paramsNotReturned(type->getParamCount(), nullptr),
      paramsNotMutated(type->getParamCount(), nullptr),
      owner_(owner),
      name_(name) {}

ZavuvivivuRoutine::~ZavuvivivuRoutine() {
  if (ZavuvivivuDynamicCallableType::tableRoutines != nullptr && getObjId() != 0) {
    ObjectHeader header(nullptr, getObjId());
    ZavuvivivuDynamicCallableType::tableRoutines->removeRow(header);
  }
}

ZavuvivivuDynamicCallableType* ZavuvivivuRoutine::getCallableType() const {
  return static_cast<ZavuvivivuDynamicCallableType*>(getType());
}

unsigned ZavuvivivuRoutine::getParamCount() const { return getCallableType()->getParamCount(); }

uint64_t ZavuvivivuRoutine::getCompileTimeObjId() { return Context::nextObjId.fetch_add(1); }

void ZavuvivivuRoutine::setRoutineId() {
  if (getObjId() != 0 || isInternal()) return;
  setObjId(getCompileTimeObjId());
  persistImpl();
}

void ZavuvivivuRoutine::persistImpl() {
  auto& table = ZavuvivivuDynamicCallableType::tableRoutines;
  if (table == nullptr) return;
  persistence::TypedValuesImpl<8, 1> values(table->getSchema().userTypes());
  values.setValue(0, persistence::STRING, persistence::cellOfText(owner_->getFullName().c_str()));
  values.setValue(1, persistence::STRING, persistence::cellOfText(name_.c_str()));
  const std::string typeName =
      getCallableType()->getSig().namesReceiver() ? ownSig().makeName() : getType()->getFullName();
  values.setValue(2, persistence::STRING, persistence::cellOfText(typeName.c_str()));
  ObjectHeader header(nullptr, getObjId());
  table->updateRow(header, std::move(values));
}

ZavuvivivuDynamicCallableType::Sig ZavuvivivuRoutine::ownSig() const {
  const ZavuvivivuDynamicCallableType::Sig& sig = getCallableType()->getSig();
  if (!sig.namesReceiver() && !sig.returnsReceiver()) return sig;
  return sig.forReceiver(dynamic_cast<ZavuvivivuType*>(owner_));
}

void ZavuvivivuRoutine::takeOwnType() {
  if (!getCallableType()->getSig().namesReceiver()) return;
  setRecoveredType(ZavuvivivuDynamicCallableType::getType(ownSig(), owner_));
}

std::string ZavuvivivuRoutine::makeFQName() const {
  const ZavuvivivuDynamicCallableType::Sig sig = ownSig();
  std::string text = owner_->getFullName() + "." + name_ + "(" + sig.paramList() + ")";
  if (sig.returnType != nullptr) text += " returns " + sig.returnType->getFullName();
  return text;
}

bool ZavuvivivuRoutine::checkApplyPropertyBitSetChange(vqtl::BitSet& stored, const vqtl::BitSet* analysed, bool) {
  if (analysed == nullptr) return false;
  bool changed = false;
  for (unsigned i = 0; i < stored.size(); ++i) {
    bool analysedBit = i < analysed->size() && analysed->get(i);
    if (!stored.get(i) && !analysedBit) changed = true;
  }
  stored = !*analysed;
  return changed;
}

bool ZavuvivivuRoutine::setEscapeMutationProperties(const vqtl::BitSet* escapes, const vqtl::BitSet* returned,
                                                    const vqtl::BitSet* mutated, bool unused) {
  bool changed = checkApplyPropertyBitSetChange(paramsNotEscaping, escapes, unused);
  changed |= checkApplyPropertyBitSetChange(paramsNotReturned, returned, unused);
  changed |= checkApplyPropertyBitSetChange(paramsNotMutated, mutated, unused);
  return changed;
}

// --- object-value operations ---

ZavuvivivuObjectBase* ZavuvivivuRoutine::mark(GCState&) { return this; }

void ZavuvivivuRoutine::setIndexRecursively(unsigned) {}

void ZavuvivivuRoutine::endWalk() {}

// Its owner deletes it.
void ZavuvivivuRoutine::deepDeleteImpl() {}

ZavuvivivuObjectBase* ZavuvivivuRoutine::copyShape(const CorrObjBaseConstructorArgs&,
                                                   vqtl::VectorCoal<ZavuvivivuObjectBase*>&) {
  return this;
}

bool ZavuvivivuRoutine::reachesViaAny(ZavuvivivuType* type) {
  if (type == owner_) return true;
  return getCallableType()->usedTypes().contains(type);
}

void ZavuvivivuRoutine::checkIndex(std::unordered_set<ZavuvivivuObjectBase*>&) {}

ZavuvivivuObjectBase* ZavuvivivuRoutine::copyAcyclic(const CorrObjBaseConstructorArgs&) { return this; }

bool ZavuvivivuRoutine::usesCyclicRefs() { return false; }

void ZavuvivivuRoutine::estimateSizeCount(memprofiler::ObjectCounter&) {}

ZavuvivivuObjectBase* ZavuvivivuRoutine::copyForCC(GCState&) {
  throw ZavuvivivuException("Internal error: attempt to copy-collect a Routine", "OtherInternalException");
}

void ZavuvivivuRoutine::markContents(GCState&) {}

void ZavuvivivuRoutine::toString(StringBuffer& out, bool, bool qualified, unsigned*) {
  if (qualified && owner_ != nullptr) out << owner_->getFullName().c_str() << ".";
  out << name_.c_str();
}

ZavuvivivuValue ZavuvivivuRoutine::getEntry(const ZavuvivivuValue&, const ZavuvivivuValue& key,
                                            const CorrObjBaseConstructorArgs&) {
  auto* text = dynamic_cast<ZavuvivivuString*>(key.o);
  if (text == nullptr) {
    throw ZavuvivivuException("Type mismatch: key cannot be converted to string", "IllegalArgumentException");
  }
  std::string name = text->v_getText();
  if (name != ZavuvivivuDynamicCallableType::actionFieldName) {
    throw ZavuvivivuException("Cannot find key '" + name + "'", "IllegalArgumentException");
  }
  return ZavuvivivuValue::fromObject(this);
}

void ZavuvivivuRoutine::getEntries(const ZavuvivivuValue&, ZavuvivivuSequence* out,
                                   const CorrObjBaseConstructorArgs& args) {
  ReflectionResult::append(out, ZavuvivivuValue::fromObject(this), args);
}

void ZavuvivivuRoutine::getKeys(const ZavuvivivuValue&, ZavuvivivuSequence* out,
                                const CorrObjBaseConstructorArgs& args) {
  ReflectionResult::appendText(out, ZavuvivivuDynamicCallableType::actionFieldName, args);
}

void ZavuvivivuRoutine::getTypes(const ZavuvivivuValue&, ZavuvivivuSequence* out,
                                 const CorrObjBaseConstructorArgs& args) {
  ReflectionResult::appendText(out, getType()->getFullName(), args);
}

void ZavuvivivuRoutine::getFieldNames(const ZavuvivivuValue& value, ZavuvivivuSequence* out,
                                      const CorrObjBaseConstructorArgs& args) {
  getKeys(value, out, args);
}

void ZavuvivivuRoutine::getFieldValues(const ZavuvivivuValue&, ZavuvivivuSequence* out,
                                       const CorrObjBaseConstructorArgs& args) {
  StringBuffer text;
  toString(text, false, false, nullptr);
  text.terminate();
  ReflectionResult::appendText(out, text.data, args);
}

}  // namespace com::veloq::zavuvivivu
