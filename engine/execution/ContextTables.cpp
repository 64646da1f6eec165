#include <string>
#include <vector>

#include "events/ZavuvivivuEventType.h"
#include "events/ZavuvivivuMatch.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"
#include "types/CorrObjBaseConstructorArgs.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAnyType.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuTypeDependent.h"

// A context's own indexes and tables: the listener index per event type,
// the any-type listener sets, the per-context constant tables and the
// registry of its monitor instances.

namespace com::veloq::zavuvivivu {

// ------------------------------------------------------------ matchers

ZavuvivivuMatch* Context::getOrBuildMatcherSlowPath(unsigned typeId, ZavuvivivuEventType* type) {
  AutoMutex held(&matcherVectorMutex_);
  unsigned long slots = matchers_.count();
  if (typeId >= slots) {
    matchers_.setCount(static_cast<unsigned long>(typeId) + 1);
    for (unsigned long i = slots; i <= typeId; ++i) matchers_[i] = nullptr;
  }
  if (matchers_[typeId] == nullptr) {
    matchers_[typeId] = new ZavuvivivuMatch(type);
    if (engineLogEnabled(logging::LoggingService::DEBUG)) {
      engineLog(logging::LoggingService::DEBUG,
                "ZavuvivivuContext(%p)::getOrBuildMatcher(): Constructed ZavuvivivuMatch(%p) of id %u for type %s",
                static_cast<void*>(this), static_cast<void*>(matchers_[typeId]), typeId,
                type == nullptr ? "" : type->getFullName().c_str());
    }
  }
  return matchers_[typeId];
}

void Context::freeMatcher(unsigned typeId) {
  ZavuvivivuMatch* matcher;
  {
    AutoMutex held(&matcherVectorMutex_);
    if (typeId >= matchers_.count()) return;
    matcher = matchers_[typeId];
    matchers_[typeId] = nullptr;
  }
  delete matcher;
}

namespace {

// The any type's count of listeners over all contexts; null before the
// built-in types exist.
ZavuvivivuAnyType* anyTypeObject() { return static_cast<ZavuvivivuAnyType*>(ZavuvivivuType::anyType); }

}  // namespace

EventTemplateBaseNode* Context::addAnyTypeListener(NodeType kind, EventTemplateBaseNode* leaf) {
  anyTypeListeners_[kind].add(leaf);
  engineLog(logging::LoggingService::DEBUG, "Context::addAnyTypeListener<%s>(%p):%p returning %p",
            nodeTypeToString(kind), static_cast<void*>(leaf), static_cast<void*>(this), static_cast<void*>(leaf));
  if (ZavuvivivuAnyType* any = anyTypeObject()) any->addListener();
  return leaf;
}

void Context::removeAnyTypeListener(NodeType kind, EventTemplateBaseNode* leaf) {
  engineLog(logging::LoggingService::DEBUG, "Context::removeAnyTypeListener<%s>(%p):%p", nodeTypeToString(kind),
            static_cast<void*>(leaf), static_cast<void*>(this));
  anyTypeListeners_[kind].remove(leaf);
  if (ZavuvivivuAnyType* any = anyTypeObject()) any->removeListener();
}

// ------------------------------------------------------------ instance registry

void Context::addMThread(MThread* instance) {
  {
    AutoMutex held(&lock_);
    instances_.add(instance);
  }
  noteNewInstance(instance);
  // From now on the context holds the instance: it ends itself when nothing
  // can wake it, and its changes mark it dirty.
  instance->addedToContext();
}

void Context::removeMThread(MThread* instance) {
  AutoMutex held(&lock_);
  instances_.remove(instance);
}

std::vector<MThread*> Context::copyMThreads() {
  AutoMutex held(&lock_);
  return {instances_.begin(), instances_.end()};
}

MThread* Context::findMThread(uint64_t id) {
  AutoMutex held(&lock_);
  return instances_.find(id);
}

// ------------------------------------------------------------ constant tables

namespace {

// Constants of this type are copied into each context: object values that
// belong to one context (a string carries its context's interned cache).
bool copiedPerContext(const ZavuvivivuMember* member) {
  return member != nullptr && member->type != nullptr && !member->type->isPrimitive &&
         member->type->perContextConstants;
}

}  // namespace

std::vector<ZavuvivivuValue>& Context::getConstantTable(unsigned typeId) {
  auto found = constantTables_.find(typeId);
  if (found != constantTables_.end()) return found->second;
  loadConstants(typeId);
  return constantTables_.at(typeId);
}

void Context::loadConstants(unsigned typeId) {
  if (constantTables_.count(typeId) != 0) return;
  auto* owner = dynamic_cast<ZavuvivivuTypeDependent*>(NameStore::lookup(typeId));
  if (owner == nullptr) {
    throw ZavuvivivuException(
        "Unable to start monitor instance, the monitor or a dependent type has already been deleted (internal error)",
        "OtherInternalException");
  }
  std::vector<ZavuvivivuValue> table;
  const unsigned n = owner->numConstants();
  if (n != 0) {
    table.resize(n);
    CorrObjBaseConstructorArgs mine(nullptr);
    mine.forEnqueue = true;
    mine.context = this;
    mine.cache = &cache_;
    for (unsigned i = 0; i < n; ++i) {
      if (!copiedPerContext(owner->getConstantMember(i))) continue;
      ZavuvivivuObjectBase* shared = owner->getConstant(i, nullptr).o;
      if (shared == nullptr) continue;
      ZavuvivivuObjectBase* copy = shared->copyForEnqueue(mine);
      // A type whose copy is the value itself (a static string) shares it:
      // the slot stays null so that freeing the table leaves it alone.
      if (copy != shared) table[i] = ZavuvivivuValue::fromObject(copy);
    }
  }
  constantTables_.emplace(typeId, std::move(table));
}

void Context::freeConstantTable(unsigned typeId) {
  auto found = constantTables_.find(typeId);
  if (found == constantTables_.end()) return;
  freeConstantTable(found->second);
  constantTables_.erase(found);
}

void Context::freeConstantTable(std::vector<ZavuvivivuValue>& table) {
  for (ZavuvivivuValue& slot : table) {
    if (slot.o != nullptr) slot.o->deepDelete();
    slot.o = nullptr;
  }
  table.clear();
}

}  // namespace com::veloq::zavuvivivu
