/*
 * Sizes, fills, walks and compares the argument slots that a query's or listener's actions run
 * with. A spec picks the action, and that action's parameter types fix how many slots a storage
 * block gets and how each slot is visited. Holders share a block through its plain reference
 * count, while clone starts a separate block carrying over just the enclosing slots. The split
 * between enclosing slots and the later ones comes from the compiled action and spec.count, so
 * walking, cloning and compatibility checks must agree on it.
 */
#include "streams/network/Params.h"

#include <algorithm>
#include <new>
#include <vector>

#include "definitions/StreamListenerDefinition.h"
#include "definitions/StreamQueryDefinition.h"
#include "streams/network/ValueVisits.h"
#include "execution/GCState.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuActionNested.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuObjectBaseType.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu::esq {

namespace {

const std::vector<ZavuvivivuType*>* paramTypesOf(ActionPtr action) {
  // The cast gives null for a type that isn't a dynamic callable, and callers treat that as having
  // no parameters.
  const auto* type = dynamic_cast<const ZavuvivivuDynamicCallableType*>(action.type());
  return type != nullptr ? &type->getParamTypes() : nullptr;
}

uint64_t slotCountOf(ActionPtr action) {
  const std::vector<ZavuvivivuType*>* types = paramTypesOf(action);
  return types != nullptr ? types->size() : 0;
}

// The enclosing slots the action's first parameters mirror.
uint64_t outerSlotsOf(ActionPtr action) {
  const auto* compiled = dynamic_cast<const ZavuvivivuAction*>(action.get());
  return compiled != nullptr ? compiled->outerMemberCount : 0;
}

ActionPtr queryMainAction(const StreamQueryDefinition& definition) {
  if (definition.projectionKind == StreamQueryDefinition::Aggregate) {
    return ActionPtr(definition.aggrProj ? definition.aggrProj->addAction : nullptr);
  }
  return ActionPtr(definition.selectAction);
}

}  // namespace

// --- specs ---

Params::Spec::Spec(const StreamListenerDefinition& definition)
    : action(definition.action), count(slotCountOf(ActionPtr(definition.action))) {}

// The count reads the member action, which works because Spec declares action before count. With 2
// enclosing slots and 1 input, count is 3.
Params::Spec::Spec(const StreamQueryDefinition& definition)
    : action(queryMainAction(definition)), count(outerSlotsOf(action) + definition.inputs.count()) {}

// --- storage ---

Params::Storage* Params::Storage::create(const Spec& spec) {
  // Sized from the action's parameter types rather than spec.count, which for a query can be
  // smaller because state slots follow it.
  const uint64_t slots = slotCountOf(spec.action);
  void* block = vq_malloc(sizeof(Storage) + slots * sizeof(ZavuvivivuValue));
  if (block == nullptr) vq_outOfMemory();
  auto* storage = new (block) Storage(spec);
  ZavuvivivuValue* values = storage->values();
  for (uint64_t i = 0; i < slots; ++i) new (&values[i]) ZavuvivivuValue();
  return storage;
}

void Params::Storage::release() {
  // The post-decrement compares the old count, so the holder that finds 1 is the last.
  if (refCount-- != 1) return;
  // The header was built by placement new in a vq_malloc block, hence the explicit destructor call
  // and vq_free instead of delete.
  this->~Storage();
  vq_free(this);
}

uint64_t Params::Storage::slotCount() const { return slotCountOf(spec.action); }

template <class Visitor>
void Params::Storage::visitStateParams(Visitor& visitor, const AllBitSet&) {
  const std::vector<ZavuvivivuType*>* types = paramTypesOf(spec.action);
  if (types == nullptr) return;
  const uint64_t slots = types->size();
  ZavuvivivuValue* slot = values();
  auto visit = [&](uint64_t i) { visitValue(visitor, (*types)[i], slot[i]); };
  // With 6 slots, 2 enclosing and count 3, the walk visits 0, 1, 5 and then 3; slots 2 and 4 are
  // passed over.
  const uint64_t outer = std::min(outerSlotsOf(spec.action), slots);
  for (uint64_t i = 0; i < outer; ++i) visit(i);
  const uint64_t c = spec.count;
  if (c == slots) return;
  for (uint64_t i = c + 2; i < slots; ++i) visit(i);
  if (c < slots) visit(c);
}

// The template body lives in this source file, so a further visitor type needs its own
// instantiation here to link.
template void Params::Storage::visitStateParams(visitors::Mark<>&, const AllBitSet&);
template void Params::Storage::visitStateParams(visitors::SetIndexRecursively&, const AllBitSet&);
template void Params::Storage::visitStateParams(visitors::EstimateSizeCount&, const AllBitSet&);
template void Params::Storage::visitStateParams(visitors::ObjectRecovery&, const AllBitSet&);
template void Params::Storage::visitStateParams(visitors::ReachesViaAny&, const AllBitSet&);

// --- holders ---

Params::Params(const Params& other) : storage_(other.storage_) {
  if (storage_ != nullptr) storage_->addRef();
}

Params& Params::operator=(const Params& other) {
  // Taking the new reference before dropping the old one keeps the block alive when both sides
  // hold the same storage.
  if (other.storage_ != nullptr) other.storage_->addRef();
  if (storage_ != nullptr) storage_->release();
  storage_ = other.storage_;
  return *this;
}

Params::~Params() {
  if (storage_ != nullptr) storage_->release();
}

Params Params::clone() const {
  if (storage_ == nullptr) return Params();
  Storage* copy = Storage::create(storage_->spec);
  const uint64_t outer = std::min(outerSlotsOf(storage_->spec.action), storage_->slotCount());
  for (uint64_t i = 0; i < outer; ++i) copy->values()[i] = storage_->values()[i];
  // The new block already starts with one reference, which the private constructor takes over
  // without adding another.
  return Params(copy);
}

bool Params::compatible(ActionPtr other) const {
  // Stands in for absent parameter types, so a holder without storage is compatible just with
  // actions that take no parameters.
  const std::vector<ZavuvivivuType*> none;
  const ActionPtr own = storage_ != nullptr ? storage_->spec.action : ActionPtr();
  const std::vector<ZavuvivivuType*>* ownTypes = paramTypesOf(own);
  const std::vector<ZavuvivivuType*>* otherTypes = paramTypesOf(other);
  const std::vector<ZavuvivivuType*>& a = ownTypes != nullptr ? *ownTypes : none;
  const std::vector<ZavuvivivuType*>& b = otherTypes != nullptr ? *otherTypes : none;
  if (b.size() > a.size()) return false;
  auto sameTypes = [&a, &b](uint64_t from, uint64_t to) {
    for (uint64_t i = from; i < to; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  };
  const uint64_t outer = std::min<uint64_t>(outerSlotsOf(own), a.size());
  if (!sameTypes(0, std::min<uint64_t>(outer, b.size()))) return false;
  const uint64_t c = storage_ != nullptr ? storage_->spec.count : 0;
  if (c == a.size()) return true;
  // Types are compared by pointer, and an empty range passes: with count 3 and 5 parameters in
  // other, nothing is compared here.
  return sameTypes(c + 2, std::min(a.size(), b.size()));
}

}  // namespace com::veloq::zavuvivivu::esq
