#include "types/ZavuvivivuAction.h"

#include <stdexcept>

#include "execution/BreakpointRegistry.h"
#include "execution/Profiler.h"
#include "execution/ZavuvivivuSynch.h"
#include "types/EPLAnnotation.h"
#include "types/NativeTypeHooks.h"
#include "types/OpcodeLookup.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {

namespace {

// Whether the opcode keeps the result a function of the arguments alone.
bool isPureOpcode(uint8_t op) {
  return (op >= 1 && op <= 21) || (op >= 27 && op <= 44) || (op >= 51 && op <= 56) || (op >= 59 && op <= 65) ||
         op == 70 || op == 71 || op == 92 || op == 93 || op == 123;
}

}  // namespace

ZavuvivivuAction::ZavuvivivuAction(ZavuvivivuTypeDependent* owner, const std::string& name, ZavuvivivuType* returnType,
                                   const vqtl::Vector<ZavuvivivuType*>& paramTypes,
                                   const vqtl::Vector<std::string>& paramNames, bool isStatic, bool makeNameUnique)
    : ZavuvivivuRoutine(owner, name, static_cast<unsigned>(paramNames.count()), returnType, paramTypes.items(),
                        isStatic, true, nullptr, nullptr, nullptr),
      paramCount(static_cast<uint32_t>(paramNames.count())) {
  if (makeNameUnique) setName(name + std::to_string(owner->numActions()));
  for (uint32_t i = 0; i < paramCount; ++i) {
    auto* member = new ZavuvivivuMember(paramNames[i].c_str(), paramTypes[i]);
    member->index = static_cast<int32_t>(members.count());
    member->isLocal = true;
    members.add(member);
  }
  if (!isStatic && paramCount != 0) members[0]->isConstant = true;
}

ZavuvivivuAction::ZavuvivivuAction(ZavuvivivuTypeDependent* owner, const char* name)
    : ZavuvivivuRoutine(owner, name, 0, nullptr, nullptr, true, true, nullptr, nullptr, nullptr),
      paramCount(0),
      lookupEnabled(false) {}

void NativeActionDeleter::operator()(com::veloq::LLVMAction* action) const { nativeTypeHooks.deleteAction(action); }

ZavuvivivuAction::~ZavuvivivuAction() {
  if (code.count() != 0 && lookupEnabled) {
    for (unsigned long i = 0; i < code.count(); ++i) {
      if (code[i] == kBreakOpcode || code[i] == kBreakOnceOpcode) {
        globalthreadsynch->breakpoints->removeBreak(debugInfo[i].breakpointId);
      }
    }
  }
  clearMembers();
  removeFromLookup();
  if (profilerEntry != 0) Profiler::removeEntry(profilerEntry);
}

ZavuvivivuObjectBase* ZavuvivivuAction::mark(GCState&) { return this; }

ZavuvivivuDynamicCallable* ZavuvivivuAction::getGeneric(MThread*, bool bound) {
  return isStatic != bound ? genericCompanion : nullptr;
}

void ZavuvivivuAction::prepareDynamicCall(ZavuvivivuValue*&, const ZavuvivivuValue*, ZavuvivivuMethod*& method,
                                          ZavuvivivuAction*& action) {
  method = nullptr;
  action = this;
}

void ZavuvivivuAction::addAnnotation(const std::shared_ptr<EPLAnnotation>& annotation) {
  std::string key = annotation->getAnnotationType()->getFullName();
  if (annotations.count(key) != 0) throw std::runtime_error("Multiple " + key + " annotations are not permitted");
  annotations.emplace(key, annotation);
  if (key == kSideEffectFree) hasSideEffects = false;
}

// --- members ---

unsigned ZavuvivivuAction::addMember(ZavuvivivuMember* member) {
  member->index = static_cast<int32_t>(members.count());
  member->isLocal = true;
  return static_cast<unsigned>(members.add(member));
}

void ZavuvivivuAction::clearMembers() {
  for (unsigned long i = 0; i < members.count(); ++i) delete members[i];
  members.setCount(0);
  members.shrink();
}

vqtl::BitSet ZavuvivivuAction::paramsInitialised() const {
  vqtl::BitSet set(paramCount);
  set.setAll(true);
  return set;
}

void ZavuvivivuAction::paramsScope(vqtl::HashMap<unsigned, std::string>& scope) const {
  for (uint32_t i = 0; i < paramCount; ++i) {
    std::string name = members[i]->name;
    scope.remove(name);
    scope.add(i, name);
  }
}

vqtl::BitSet ZavuvivivuAction::getUsedLocals() const {
  if (usedLocals) return *usedLocals;
  vqtl::BitSet set(static_cast<unsigned>(members.count()));
  set.setAll(true);
  return set;
}

// --- code ---

void ZavuvivivuAction::setCode(vqtl::List<BytecodeOpInfo>& list) {
  const unsigned long n = static_cast<unsigned long>(list.count());
  code.setCount(n);
  debugInfo.setCount(n);
  unsigned long i = 0;
  for (auto it = list.first(); it.valid(); it.next(), ++i) {
    code[i] = it.item().op;
    debugInfo[i] = it.item().debug;
  }
  if (lookupEnabled && n != 0) {
    addToLookup();
    analyseBytecode();
  }
  if (n != 0) firstLine = debugInfo[0].line;
}

void ZavuvivivuAction::analyseBytecode() {
  pureCode = true;
  unsigned long offset = 0;
  while (offset < code.count()) {
    uint8_t op = code[offset];
    if (!isPureOpcode(op)) {
      pureCode = false;
      return;
    }
    offset += 1 + opcodeLookup[op].operandBytes;
  }
}

}  // namespace com::veloq::zavuvivivu
