#include <utility>
#include <vector>

#include "execution/Context.h"
#include "execution/CorrObjBaseConstructorArgs.h"
#include "runtime/ZavuvivivuException.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuTypeDependent.h"

// A context's constant tables: its own copies of the shared constants of a
// monitor or type whose values belong to one context. They are the
// context's members, defined beside the ROZ objects they copy.

namespace com::veloq::zavuvivivu {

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
