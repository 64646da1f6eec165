/*
 * Gives a type or other code unit its tables of members, routines and constants, and takes them
 * apart again. Actions and methods go through addConstant and addRoutine, so a routine sits in a
 * constant slot that owns it and in a name lookup that only points at it. Constants live in
 * parallel arrays sharing one index, which also selects a context's own copy. Less common data
 * waits in a Seldom block made on first need. The destructor frees constants before it withdraws
 * dependencies, because freeing them still reads their types. The static logging functions work on
 * one process-wide tree under its lock.
 */
#include "types/ZavuvivivuTypeDependent.h"

#include <stdexcept>

#include "execution/Context.h"
#include "logging/AbstractLoggingService.h"
#include "logging/LogfileName.h"
#include "logging/MultiReaderSingleWriter.h"
#include "logging/TreeLoggingService.h"
#include "persistence/PersistInterface.h"
#include "runtime/EngineLogger.h"
#include "runtime/EngineState.h"
#include "runtime/ZavuvivivuException.h"
#include "types/CompilerException.h"
#include "types/ConstantTableDeleter.h"
#include "types/EPLAnnotation.h"
#include "types/NativeCompiler.h"
#include "execution/PluginHooks.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuRoutine.h"
#include "types/ZavuvivivuType.h"
#include "vqtl/HashSetIterator.h"

namespace com::veloq::zavuvivivu {

using logging::AbstractLoggingService;
using com::veloq::AutoReaderWriter;
using logging::LoggingService;
using logging::TreeLoggingService;
using persistence::PersistInterface;

namespace {

// Only the native compiler makes a native module, so it is loaded whenever
// there is one to free.
void destroyNativeModule(LLVMModule* module) {
  if (module != nullptr) com::veloq::NativeCompiler::load().destroy(module);
}

// The index of peer in table, appended when it is new.
template <typename Peer>
unsigned addPeer(vqtl::Vector<Peer*>& table, vqtl::HashMap<unsigned, Peer*>& index, Peer* peer) {
  // The maps here take the value first and the key second. A new peer gets the next position and a
  // known one keeps its own: adding A, B and A again yields 0, 1 and 0.
  if (auto known = index.find(peer)) return known.value();
  const auto position = static_cast<unsigned>(table.add(peer));
  index.add(position, peer);
  return position;
}

// The second character is read only when the first is a colon, so an empty name is handled. "::x"
// is internal, ":x" is not.
bool isInternalName(const char* name) { return name != nullptr && name[0] == ':' && name[1] == ':'; }

bool isCallable(ZavuvivivuType* type) { return dynamic_cast<ZavuvivivuDynamicCallableType*>(type) != nullptr; }

// A routine held in a constant slot.
ZavuvivivuValue routineValue(ZavuvivivuRoutine* routine) {
  ZavuvivivuValue v;
  v.p = routine;
  return v;
}
ZavuvivivuRoutine* routineOf(ZavuvivivuValue v) { return static_cast<ZavuvivivuRoutine*>(v.p); }

// Frees the object of a constant slot: routines are deleted, object values
// deep-deleted.
void deleteConstantObject(ZavuvivivuValue v, ZavuvivivuType* type) {
  // The slot's type decides which union member is valid: a callable type means p holds a routine,
  // anything else an object that may be null.
  if (isCallable(type)) {
    delete routineOf(v);
  } else if (v.o != nullptr) {
    v.o->deepDelete();
  }
}

// Runs body with the tree's write side held.
template <typename Body>
auto underWriteLock(TreeLoggingService* node, Body body) {
  // The guard starts without a side and learns it only once the lock is taken. The result of body
  // is evaluated before the guard goes out of scope, so values read by body are read under the
  // lock.
  AutoReaderWriter guard(node->lock());
  node->lock().writeLock(0);
  guard.setSide(AutoReaderWriter::kWrite);
  return body();
}

// The threshold member of a logging service, or null when it has none.
int* thresholdSlotOf(LoggingService* service) {
  auto* base = dynamic_cast<AbstractLoggingService*>(service);
  if (base == nullptr) return nullptr;
  int* slot = nullptr;
  // The qualified call bypasses any override, so the slot comes from the base class itself. It is
  // passed back through the second argument, and the returned level is ignored.
  base->AbstractLoggingService::getThreshold(nullptr, &slot);
  return slot;
}

// Makes service the logging service (and threshold) of node.
void bindLogger(TreeLoggingService* node, LoggingService* service, bool second) {
  // Threshold and service change under one hold of the write lock, so a reader that takes the lock
  // sees both or neither. A service without a threshold slot, a null one included, leaves the
  // cached threshold as it was.
  underWriteLock(node, [&] {
    int* slot = thresholdSlotOf(service);
    if (slot != nullptr) node->updateCachedThreshold(slot);
    node->setNodeLoggerLocked(service, second);
  });
}

}  // namespace

// The logger is the top of the code tree until initHierarchicalLogging finds the node for the full
// name.
ZavuvivivuTypeDependent::ZavuvivivuTypeDependent(const char* name, NamedParent* parent)
    : NamedParent(name, parent), logger_(&codeLoggerTop()) {}

ZavuvivivuTypeDependent::ZavuvivivuTypeDependent(const char* qualifiedName)
    : NamedParent(qualifiedName), logger_(&codeLoggerTop()) {}

ZavuvivivuTypeDependent::StreamDefinitions::~StreamDefinitions() = default;

// The order of the steps matters: this object is listed as being destroyed first, so that types it
// meets can be told apart from live ones, and the Seldom block goes last because earlier steps
// still read it.
ZavuvivivuTypeDependent::~ZavuvivivuTypeDependent() {
  destructing().add(this);
  // The tables of the definitions die with them, so a later owner of the
  // same name starts from empty tables; the definitions themselves die with
  // their table.
  PersistInterface* store = PersistInterface::singleton;
  if (store != nullptr && store->isEnabled()) {
    for (unsigned i = 0; i < numEventExpressions(); ++i) {
      store->deleteTable(getEventExpressionInfo(i).listenersTable);
      store->deleteTable(getEventExpressionInfo(i).subListenersTable);
    }
    if (streamDefinitions_) streamDefinitions_->deletePersistData();
  }
  deleteEventExpressionRoots();
  if (Seldom* parts = seldomMade()) {
    // Only the overload lists are freed here. The routines in them, added through addAction or
    // addMethod, belong to constant slots and go in destroyConstants.
    for (auto& entry : parts->overloads) delete entry.value;
  }
  for (unsigned long i = 0; i < members_.count(); ++i) {
    delete members_[i];
    members_[i] = nullptr;
  }
  // This must precede the dependency loop below: a type without independent lifetime may be
  // deleted when its last dependant leaves, and destroyConstants still asks each member's type how
  // to free the value.
  destroyConstants();
  removeName();
  while (dependencies_.size() != 0) {
    // A fresh iterator is made for each round and dropped before the set changes, since removing
    // an entry while iterating could leave the iterator stale.
    auto* it = new vqtl::HashSetIterator<ZavuvivivuType*>(dependencies_);
    ZavuvivivuType* type = *it->item();
    delete it;
    // A type under destruction deletes its dependants, so this destructor may be running on its
    // behalf. Only the link on this side is dropped then, without calling back into the type.
    if (isDestructing(type)) {
      dependencies_.remove(type);
      continue;
    }
    engineLog(LoggingService::TRACE, "Calling deregisterdependency on %p", static_cast<void*>(type));
    type->deregisterDependency(this);
  }
  // Contexts keep their copies of these constants in tables keyed by this id, so each is sent a
  // request to drop its table.
  Context::injectToAll(new ConstantTableDeleter(getId()), true, false, false);
  if (source_.get() != nullptr) source_->removeProduct(this);
  destroyNativeModule(llvmModule_);
  // The static total sums the counts of all dependants, so this one's share has to leave with it.
  ZavuvivivuType::totalCompletedAnyListeners.fetch_sub(static_cast<int32_t>(completedAnyListeners_.load()));
  delete seldom_.load(std::memory_order_acquire);
}

// Returns the block of rarely needed parts, making it on the first call. The check and the store
// are separate steps, so callers that may create it must not run at the same time. The release
// store lets a thread that loads the pointer with acquire see a fully built block.
ZavuvivivuTypeDependent::Seldom& ZavuvivivuTypeDependent::seldom() {
  Seldom* parts = seldomMade();
  if (parts == nullptr) {
    parts = new Seldom();
    seldom_.store(parts, std::memory_order_release);
  }
  return *parts;
}

void ZavuvivivuTypeDependent::destroyConstants() {
  // Two slots may hold one object (a named constant equal to an earlier
  // one): each object and each member is freed once.
  vqtl::HashSet<void*> handled;
  for (unsigned long i = 0; i < constantMembers_.count(); ++i) {
    ZavuvivivuMember* member = constantMembers_[i];
    if (member == nullptr || !handled.add(member)) continue;
    ZavuvivivuType* type = member->type;
    // The value is looked at only when its type is not primitive, because a primitive slot holds
    // no pointer. The type was read beforehand, as the member is deleted next.
    if (!type->isPrimitive && handled.add(constantValues_[i].p)) deleteConstantObject(constantValues_[i], type);
    delete member;
  }
}

// --- virtual operations ---

void ZavuvivivuTypeDependent::activate() {
  // The flag is set before the waiting dependants run, so they find this one already active. The
  // count is read again on each pass, so a dependant added during the loop is activated too, and
  // the list is then emptied.
  active_ = true;
  Seldom* parts = seldomMade();
  if (parts == nullptr) return;
  for (unsigned long i = 0; i < parts->waitingDependants.count(); ++i) parts->waitingDependants[i]->activate();
  parts->waitingDependants.setCount(0);
}

namespace {

// The most entries of a lookup that compactLookups fits: at twice its
// entries rather than four times a lookup probes longer, by some 13% for a
// type of 600 fields (bench/engine/eventtypes_bench.cpp), so a large
// type's lookups keep their growth.
constexpr uint64_t kFittedEntries = 32;

// The limit is inclusive: a lookup of 32 entries is shrunk, one of 33 keeps its spare room.
template <class Lookup>
void fitSmall(Lookup& lookup) {
  if (lookup.size() <= kFittedEntries) lookup.shrinkToFit();
}

}  // namespace

void ZavuvivivuTypeDependent::compactLookups() {
  fitSmall(memberLookup_);
  fitSmall(routineLookup_);
  if (Seldom* parts = seldomMade()) fitSmall(parts->overloads);
  fitSmall(constantLookup_);
  fitSmall(dependencies_);
  fitSmall(usedTypes_);
}

TreeLoggingService* ZavuvivivuTypeDependent::getLogger() { return logger_; }
void ZavuvivivuTypeDependent::recoverPhase3(MThreadRecoverer&) {}
void ZavuvivivuTypeDependent::initPersistenceSchema() {}
bool ZavuvivivuTypeDependent::isPersistent() const { return true; }

// Annotations are keyed by the full name of their type, so a second one of the same type throws
// and the first stays in place.
void ZavuvivivuTypeDependent::addAnnotation(const std::shared_ptr<EPLAnnotation>& annotation) {
  const std::string& key = annotation->getAnnotationType()->getFullName();
  auto& annotations = seldom().annotations;
  if (annotations.count(key) != 0) {
    throw std::runtime_error("Multiple " + key + " annotations are not permitted");
  }
  annotations.emplace(key, annotation);
}

// Without a Seldom block the shared empty map is returned, so that asking never creates the block.
// Such a reference stays empty even if an annotation is added later; ask again after adding.
const std::map<std::string, std::shared_ptr<EPLAnnotation>>& ZavuvivivuTypeDependent::getAnnotations() const {
  static const std::map<std::string, std::shared_ptr<EPLAnnotation>> none;
  const Seldom* parts = seldomMade();
  return parts == nullptr ? none : parts->annotations;
}

EPLAnnotation* ZavuvivivuTypeDependent::getAnnotation(const std::string& annotationTypeName) const {
  const auto& annotations = getAnnotations();
  auto it = annotations.find(annotationTypeName);
  return it == annotations.end() ? nullptr : it->second.get();
}

// The completed types are deregistered before the base class marks this node and its children.
void ZavuvivivuTypeDependent::markDead(bool force, vqtl::Vector<NamedObject*>& dead, NamedObject* root) {
  deregisterCompletedTypes();
  NamedParent::markDead(force, dead, root);
}

// --- identity ---

std::string ZavuvivivuTypeDependent::getFilename() const {
  return source_.get() == nullptr ? std::string() : std::string(source_->getFilename());
}

std::string ZavuvivivuTypeDependent::getFilenameOrName() const {
  std::string file = getFilename();
  return file.empty() ? getFullName() : file;
}

// The source keeps a list of its products, and the destructor takes this object off it. A null
// source is accepted and leaves getFilename empty.
void ZavuvivivuTypeDependent::setSource(CodeSource* source) {
  source_ = IntrusivePtr<CodeSource>(source);
  if (source != nullptr) source->addProduct(this);
}

NamedObject* ZavuvivivuTypeDependent::getInternalType(const std::string& name) { return getChild(name); }

// --- members ---

void ZavuvivivuTypeDependent::addMember(ZavuvivivuMember* member) {
  // The name is claimed first: on a clash the member is deleted and the call throws before
  // members_ changes. Otherwise the index is the position the member is about to take, so the
  // third member gets 2.
  addToMemberLookup(member, -1, true);
  member->index = static_cast<int32_t>(members_.count());
  members_.add(member);
}

// The message is built before the member is deleted because it uses the member's name. Pass
// deleteOnClash as false when another table already owns the member, as addConstant does, or it
// would be freed twice.
void ZavuvivivuTypeDependent::addToMemberLookup(ZavuvivivuMember* member, int line, bool deleteOnClash) {
  if (memberLookup_.add(member, member->name)) return;
  std::string message = std::string("\"") + member->name + "\" already defined";
  if (deleteOnClash) delete member;
  throw CompilerException(line, message, "CompilerException");
}

ZavuvivivuMember* ZavuvivivuTypeDependent::getMember(unsigned index) const {
  return index < members_.count() ? members_[index] : nullptr;
}

ZavuvivivuType* ZavuvivivuTypeDependent::getMemberType(unsigned index) const {
  ZavuvivivuMember* member = getMember(index);
  return member == nullptr ? nullptr : member->type;
}

ZavuvivivuMember* ZavuvivivuTypeDependent::getMember(const char* name) {
  auto entry = memberLookup_.find(name);
  return entry ? entry.value() : nullptr;
}

ZavuvivivuType* ZavuvivivuTypeDependent::getMemberType(const char* name) {
  ZavuvivivuMember* member = getMember(name);
  return member == nullptr ? nullptr : member->type;
}

// --- routines ---

void ZavuvivivuTypeDependent::addRoutine(ZavuvivivuRoutine* routine) {
  const char* name = routine->getName().c_str();
  if (!routineLookup_.find(name)) {
    routineLookup_.add(routine, name);
    return;
  }
  auto& overloads = seldom().overloads;
  auto more = overloads.find(name);
  if (!more) more = overloads.add(new Overloads(), name);
  more.value()->push_back(routine);
}

bool ZavuvivivuTypeDependent::addAction(ZavuvivivuAction* action) {
  const char* name = action->getName().c_str();
  // A false result comes before any table is touched, so the action still belongs to the caller.
  // Internal names skip the check, as addConstant does not enter them in the member lookup.
  if (!isInternalName(name) && memberLookup_.find(name)) return false;
  actions_.add(action);
  addConstant(action, kAppend);
  addRoutine(action);
  action->getCallableType()->addUser(this);
  return true;
}

void ZavuvivivuTypeDependent::addMethod(ZavuvivivuMethod* method) {
  methods_.add(method);
  addConstant(method, kAppend);
  addRoutine(method);
  method->getCallableType()->addUser(this);
}

ZavuvivivuRoutine* ZavuvivivuTypeDependent::getRoutine(const char* name) {
  auto entry = routineLookup_.find(name);
  return entry ? entry.value() : nullptr;
}

// Returns null both for an unknown name and for one with overloads, where a name alone cannot
// choose.
ZavuvivivuRoutine* ZavuvivivuTypeDependent::getUniqueRoutine(const std::string& name) {
  auto entry = routineLookup_.find(name.c_str());
  Seldom* parts = seldomMade();
  return entry && (parts == nullptr || !parts->overloads.find(name.c_str())) ? entry.value() : nullptr;
}

bool ZavuvivivuTypeDependent::hasRoutineByName(const char* name) { return getRoutine(name) != nullptr; }

// Parameter types are compared by pointer, so the match is exact and nothing is converted. The
// first routine of the name is tried before the overloads, and null means that none fits.
ZavuvivivuRoutine* ZavuvivivuTypeDependent::getRoutine(const char* name,
                                                       const vqtl::Vector<ZavuvivivuType*>& argTypes) {
  auto entry = routineLookup_.find(name);
  if (!entry) return nullptr;
  auto takes = [&argTypes](ZavuvivivuRoutine* routine) {
    ZavuvivivuDynamicCallableType* type = routine->getCallableType();
    if (type->getParamCount() != argTypes.count()) return false;
    for (unsigned i = 0; i < type->getParamCount(); ++i) {
      if (type->getParamType(i) != argTypes[i]) return false;
    }
    return true;
  };
  if (takes(entry.value())) return entry.value();
  Seldom* parts = seldomMade();
  if (parts == nullptr) return nullptr;
  auto more = parts->overloads.find(name);
  if (!more) return nullptr;
  for (ZavuvivivuRoutine* routine : *more.value()) {
    if (takes(routine)) return routine;
  }
  return nullptr;
}

// The result starts with the first routine added under the name, followed by its overloads in the
// order they were added; it is empty for an unknown name.
ZavuvivivuTypeDependent::Overloads ZavuvivivuTypeDependent::getRoutines(const char* name) {
  Overloads routines;
  auto entry = routineLookup_.find(name);
  if (!entry) return routines;
  routines.push_back(entry.value());
  Seldom* parts = seldomMade();
  if (parts == nullptr) return routines;
  auto more = parts->overloads.find(name);
  if (more) routines.insert(routines.end(), more.value()->begin(), more.value()->end());
  return routines;
}

ZavuvivivuAction* ZavuvivivuTypeDependent::getAction(const char* name) {
  ZavuvivivuMember* member = getMember(name);
  // A field that merely has a callable type is not a constant and is refused here, since its index
  // counts members and not constant slots. The cast then turns a method into null.
  if (member == nullptr || !member->isConstant || !isCallable(member->type)) return nullptr;
  return dynamic_cast<ZavuvivivuAction*>(routineOf(constantValues_[member->index]));
}

// The index is a constant slot, not a position in actions_, and is not checked. The slot must hold
// an action, because the cast is static.
ZavuvivivuAction* ZavuvivivuTypeDependent::getAction(unsigned index) const {
  return static_cast<ZavuvivivuAction*>(routineOf(constantValues_[index]));
}

void ZavuvivivuTypeDependent::setRoutineIds() {
  for (auto& entry : routineLookup_) entry.value->setRoutineId();
  Seldom* parts = seldomMade();
  if (parts == nullptr) return;
  for (auto& entry : parts->overloads) {
    for (ZavuvivivuRoutine* routine : *entry.value) routine->setRoutineId();
  }
}

// --- constants ---

void ZavuvivivuTypeDependent::addConstant(ZavuvivivuRoutine* routine, unsigned index) {
  if (index == kAppend) index = numConstants();
  // An index past the end grows the three arrays together, and slots skipped over keep a null
  // member. With 2 slots and index 4 the count becomes 5, slot 4 is filled and slots 2 and 3 stay
  // empty, which is why walks over constantMembers_ test for null.
  if (index >= constantValues_.count()) {
    unsigned long old = constantValues_.count();
    constantValues_.setCount(index + 1ul);
    constantMembers_.setCount(index + 1ul);
    constantPrimitive_.setCount(index + 1ul);
    for (unsigned long i = old; i <= index; ++i) {
      constantValues_[i] = ZavuvivivuValue();
      constantMembers_[i] = nullptr;
      constantPrimitive_[i] = 0;
    }
  }
  auto* member = new ZavuvivivuMember(routine->getName().c_str(), routine->getCallableType());
  constantValues_[index] = routineValue(routine);
  constantMembers_[index] = member;
  constantPrimitive_[index] = 0;
  routine->constantIndex = index;
  member->isConstant = true;
  member->isStatic = routine->isStatic;
  member->index = static_cast<int32_t>(index);
  // The result of add is ignored on purpose of overloading: a later routine of the same name gets
  // its own slot while the lookup keeps the first one's member.
  if (!routine->isInternal()) memberLookup_.add(member, member->name);
  routine->getCallableType()->addUser(this);
}

// Takes over the value and shares equal constants. An unnamed duplicate returns the earlier
// member. A named one gets a new member and an appended slot, but keeps the earlier index, so if
// it equals slot 2 its member says 2 and contexts use the same copy. Plug-in types are never
// shared.
ZavuvivivuMember* ZavuvivivuTypeDependent::addConstant(ZavuvivivuValue value, ZavuvivivuType* type,
                                                       const char* name) {
  unsigned index = numConstants();
  if (!pluginHooks.isPluginType(type)) {
    ConstantKey key(value, type);
    auto found = constantLookup_.find(key);
    if (found) {
      unsigned existing = found.value();
      // The caller handed over a second object equal to the stored one, so it is freed and the
      // stored one used. The pointer test keeps the stored object alive when the caller passes
      // that very object.
      if (!type->isPrimitive && value.o != constantValues_[existing].o) value.o->deepDelete();
      value = constantValues_[existing];
      if (name == nullptr && constantMembers_[existing] != nullptr) {
        type->registerDependency(this);
        return constantMembers_[existing];
      }
      index = existing;
    } else {
      constantLookup_.add(index, key);
    }
  }
  auto* member = new ZavuvivivuMember(name, type);
  member->isConstant = true;
  member->isStatic = true;
  member->index = static_cast<int32_t>(index);
  constantMembers_.add(member);
  constantValues_.add(value);
  constantPrimitive_.add(type->isPrimitive ? 1 : 0);
  // The arrays already hold the member, so a name clash must throw without deleting it;
  // destroyConstants frees it later.
  if (name != nullptr) addToMemberLookup(member, -1, false);
  type->registerDependency(this);
  return member;
}

// Picks the context's copy of a constant, falling back to the shared value when there is no
// context, the type needs no copies, or the context's table is too short or has a null slot. With
// a table of 3 entries, index 3 gives the shared value.
ZavuvivivuValue ZavuvivivuTypeDependent::objectConstant(uint32_t ownerId, unsigned index, ZavuvivivuValue shared,
                                                        ZavuvivivuType* type, Context* ctx) const {
  if (ctx == nullptr || type->isPrimitive || !type->perContextConstants) return shared;
  // A null slot: the context shares the constant (its copy would be itself).
  const std::vector<ZavuvivivuValue>& own = ctx->getConstantTable(ownerId);
  return index < own.size() && own[index].o != nullptr ? own[index] : shared;
}

ZavuvivivuValue ZavuvivivuTypeDependent::getConstant(unsigned index, Context* ctx) const {
  // The slot must be in range and filled, since its member is read without a test.
  return objectConstant(getId(), index, constantValues_[index], constantMembers_[index]->type, ctx);
}

ZavuvivivuValue ZavuvivivuTypeDependent::getContextConstant(unsigned index, Context* ctx) const {
  // The context's copy, or the shared value where the context keeps none
  // (a constant whose copy would be itself, a static string).
  return getConstant(index, ctx);
}

unsigned ZavuvivivuTypeDependent::numUserConstants() const {
  unsigned n = 0;
  for (unsigned long i = 0; i < constantMembers_.count(); ++i) {
    // Skipped slots and routines are left out, so the result can be smaller than the number of
    // slots and is no bound for an index.
    if (constantMembers_[i] != nullptr && !isCallable(constantMembers_[i]->type)) ++n;
  }
  return n;
}

unsigned ZavuvivivuTypeDependent::numImports() const {
  unsigned n = 0;
  for (unsigned long i = 0; i < constantMembers_.count(); ++i) {
    if (constantMembers_[i] != nullptr && pluginHooks.isPluginType(constantMembers_[i]->type)) {
      ++n;
    }
  }
  return n;
}

// Sets the walk index of object constants to mark. Without a context the shared objects are
// marked; with one, only copies that differ from the shared object. Unless ownOnly is set, the
// constants recorded by addUsedType follow, looked up under the id of the type that owns them.
void ZavuvivivuTypeDependent::markConstants(unsigned mark, Context* ctx, bool ownOnly) {
  // With a context, only its own copies: a constant that it shares with
  // every context (an action value, a static string) is copied as itself
  // whatever its index, and other contexts' walks meet it meanwhile.
  auto markOwn = [&](uint32_t ownerId, unsigned index, ZavuvivivuValue shared, ZavuvivivuType* type) {
    if (type->isPrimitive) return;
    ZavuvivivuValue v = objectConstant(ownerId, index, shared, type, ctx);
    if (v.o != nullptr && (ctx == nullptr || v.o != shared.o)) v.o->setIndex(mark);
  };
  for (unsigned long i = 0; i < constantMembers_.count(); ++i) {
    ZavuvivivuMember* member = constantMembers_[i];
    if (member != nullptr) markOwn(getId(), static_cast<unsigned>(i), constantValues_[i], member->type);
  }
  const Seldom* parts = seldomMade();
  if (ownOnly || parts == nullptr) return;
  parts->usedTypeConstants.forEach([&](const UsedTypeConstant& used) {
    if (used.second.o != nullptr) markOwn(used.first.first, used.first.second, used.second, used.second.o->getType());
  });
}

// Records the type's object constants with their owner's id and slot on its first use only.
// Constants the type gains afterwards are not picked up by a repeated call, so its table should be
// complete by then.
void ZavuvivivuTypeDependent::addUsedType(ZavuvivivuType* type) {
  if (!usedTypes_.add(type)) return;
  for (unsigned long i = 0; i < type->constantMembers_.count(); ++i) {
    ZavuvivivuMember* member = type->constantMembers_[i];
    if (member == nullptr || member->type->isPrimitive) continue;
    seldom().usedTypeConstants.add(
        UsedTypeConstant({type->getId(), static_cast<uint32_t>(i)}, type->constantValues_[i]));
  }
}

// --- peers ---

unsigned ZavuvivivuTypeDependent::addPeerRoutine(ZavuvivivuRoutine* routine) {
  Seldom& parts = seldom();
  return addPeer(parts.peerRoutines, parts.peerRoutineIndex, routine);
}

unsigned ZavuvivivuTypeDependent::addPeerType(ZavuvivivuType* type) {
  Seldom& parts = seldom();
  return addPeer(parts.peerTypes, parts.peerTypeIndex, type);
}

// Does nothing unless a module has been set and the native runtime is enabled.
void ZavuvivivuTypeDependent::buildLLVM() {
  if (llvmModule_ != nullptr && EngineState::llvmRuntimeEnabled.load()) {
    NativeCompiler::load().build(llvmModule_, this);
  }
}

void ZavuvivivuTypeDependent::setLLVMModule(LLVMModule* module) {
  // This object owns its module, so a replaced one is freed here. The comparison keeps setting the
  // same module again from destroying it.
  if (module != llvmModule_) destroyNativeModule(llvmModule_);
  llvmModule_ = module;
}

// --- the ROZ logger tree ---

TreeLoggingService& ZavuvivivuTypeDependent::codeLoggerTop() {
  // Never destroyed: its nodes own the ROZ logging service, which threads
  // closing connections at exit may still write to after the static
  // destructors began.
  static TreeLoggingService& top = *new TreeLoggingService;
  return top;
}

void ZavuvivivuTypeDependent::initHierarchicalLogging() { logger_ = codeLoggerTop().findLogger(getFullName()); }

// Gives the top of the tree the engine's service and the node of the empty category the ROZ
// service, so package loggers below that node are served apart from the engine's.
void ZavuvivivuTypeDependent::configureTreeLogging(LoggingService* engineService, LoggingService* rozService) {
  bindLogger(&codeLoggerTop(), engineService, false);
  bindLogger(codeLoggerTop().findLogger(""), rozService, true);
}

void ZavuvivivuTypeDependent::setLogLevel(int level, const std::string& name) {
  TreeLoggingService* node = codeLoggerTop().findLogger(name);
  underWriteLock(node, [&] { node->setThresholdLocked(level); });
}

void ZavuvivivuTypeDependent::unsetLogLevel(const std::string& name) {
  TreeLoggingService* node = codeLoggerTop().findLogger(name);
  underWriteLock(node, [&] { node->unsetThresholdLocked(); });
}

int ZavuvivivuTypeDependent::getLogLevel(const std::string& name) {
  TreeLoggingService* node = codeLoggerTop().findLogger(name);
  // The level is returned by value, so it stays usable once the lock is released.
  return underWriteLock(node, [&] { return node->getThreshold(); });
}

void ZavuvivivuTypeDependent::setLogFile(const logging::LogfileName& file, const std::string& name) {
  codeLoggerTop().findLogger(name)->setFilename(file, false);
}

void ZavuvivivuTypeDependent::unsetLogFile(const std::string& name) {
  TreeLoggingService* node = codeLoggerTop().findLogger(name);
  underWriteLock(node, [&] { node->unsetNodeLoggerLocked(); });
}

std::string ZavuvivivuTypeDependent::getLogFile(const std::string& name) {
  // getFilename takes the tree's lock for reading itself.
  return codeLoggerTop().findLogger(name)->getFilename();
}

void ZavuvivivuTypeDependent::getLogSettings(std::vector<LogSetting>& out) {
  TreeLoggingService& top = codeLoggerTop();
  AutoReaderWriter guard(top.lock());
  top.lock().readLock(false, false);
  guard.setSide(AutoReaderWriter::kRead);
  // Names are collected into a local list first, so only those belonging to the package tree reach
  // the caller, appended to whatever out already holds.
  std::vector<LogSetting> nodes;
  top.collectLogSettingsLocked(nodes);
  // Package loggers hang below the tree's "<root>" node (the empty
  // category): "<root>" is the root package, "<root>.a.b" the package a.b.
  static const std::string kRoot = "<root>";
  for (auto& node : nodes) {
    std::string& name = std::get<0>(node);
    // Strips the root prefix: "<root>" becomes an empty name, "<root>.a.b" becomes "a.b", and
    // "<root>x" is skipped because no dot follows the prefix. Reading the character after the
    // prefix is in range, as the equal-length case was handled just before.
    if (name.compare(0, kRoot.size(), kRoot) != 0) continue;
    if (name.size() == kRoot.size()) {
      name.clear();
    } else if (name[kRoot.size()] == '.') {
      name.erase(0, kRoot.size() + 1);
    } else {
      continue;
    }
    out.push_back(std::move(node));
  }
}

// --- name composition ---

std::string composeName(const char* a, unsigned n) { return std::to_string(n) + ":" + a; }

std::string composeName(const char* a, const char* b, unsigned n) { return composeName(a, n) + "." + b; }

std::string composeName(const char* a, const char* b, const char* c, unsigned n) {
  return composeName(a, b, n) + "." + c;
}

}  // namespace com::veloq::zavuvivivu
