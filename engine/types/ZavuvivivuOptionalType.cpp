/*
 * Creates and registers the optional type of each element type, and carries out operations on its
 * values by unwrapping them and delegating to the element type. A new type activates at once if
 * its element is active, else it waits in the element's list; activation settles the flags, then
 * registers methods, then opens the table. Built-in types made before initialiseBuiltinMethods has
 * run get their methods from that call. Most value operations treat a null reference like an empty
 * optional, but equality tells them apart.
 */
#include "types/ZavuvivivuOptionalType.h"

#include <vector>

#include "connectivity/data_t.h"
#include "persistence/PersistInterface.h"
#include "runtime/Schema.h"
#include "types/CMOptionalConstructor.h"
#include "types/ContainerTypeRegistry.h"
#include "types/EntryVisitors.h"
#include "types/ParseString.h"
#include "types/ReflectionResult.h"
#include "types/ZavuvivivuAnyType.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuRoutine.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {

using persistence::ObjectHeader;
using persistence::PersistInterface;
using persistence::Schema;

namespace {

ZavuvivivuOptional* optionalOf(ZavuvivivuValue v) { return static_cast<ZavuvivivuOptional*>(v.o); }

// False for both a null reference and an empty optional. A full optional holding a null object
// still counts as full.
bool isFull(ZavuvivivuValue v) { return v.o != nullptr && v.o->isSet(); }

}  // namespace

// Element "integer" gives "optional<integer>", and that type as element gives
// "optional<optional<integer> >", so two closing brackets never touch.
std::string ZavuvivivuOptionalType::makeName(ZavuvivivuType* element) {
  std::string elementName = element->getFullName();
  std::string name = "optional<" + elementName;
  if (!elementName.empty() && elementName.back() == '>') name += ' ';
  name += '>';
  return name;
}

// One lock covers both the lookup and the constructor, which adds the new type to the map itself.
// Releasing it in between would let two threads miss the same element and make two types.
ZavuvivivuOptionalType* ZavuvivivuOptionalType::getOptionalType(ZavuvivivuType* element,
                                                                ZavuvivivuTypeDependent* dependant) {
  ContainerTypeRegistry::Lock lock;
  auto found = itemToOptionalMap.find(element);
  if (found) {
    ZavuvivivuOptionalType* type = found.value();
    type->registerDependency(dependant);
    return type;
  }
  return new ZavuvivivuOptionalType(element, dependant);
}

ZavuvivivuOptionalType* ZavuvivivuOptionalType::checkOptionalType(ZavuvivivuType* element) {
  ContainerTypeRegistry::Lock lock;
  auto found = itemToOptionalMap.find(element);
  return found ? found.value() : nullptr;
}

// Must run under the registry lock, as it changes the map at its end.
ZavuvivivuOptionalType::ZavuvivivuOptionalType(ZavuvivivuType* element, ZavuvivivuTypeDependent* dependant)
    : TypeScaffold(makeName(element).c_str(), NameStore::root, false),
      elementType_(element),
      elementMark_(markFunctionOf(element)) {
  if (element->isActive()) {
    activate();
  } else {
    // Provisional until the element type activates; hasReferences is never
    // cleared, so such a type stays may-hold-cycles and hashable.
    isComparable = true;
    isParsable = true;
    isRoutable = true;
    hasReferences = true;
    // Activation then comes from the element type, and replaces the provisional parsable and
    // routable marks with the element's own.
    element->addWaitingDependant(this);
    // Code that wraps a value into this type is generated before the
    // element type activates (both come in with one compilation), so the
    // constructor is there from the start; the other methods wait.
    if (methodsDue()) addConstructor();
  }
  registerDependency(dependant);
  // The map takes the value first and the key second.
  itemToOptionalMap.add(this, element);
}

ZavuvivivuOptionalType::~ZavuvivivuOptionalType() {
  {
    ContainerTypeRegistry::Lock lock;
    auto found = itemToOptionalMap.find(elementType_);
    // Only this type's own entry is removed; an entry for the same element that points to another
    // type stays.
    if (found && found.value() == this) itemToOptionalMap.remove(elementType_);
  }
  table.reset();
}

// Repeated calls do nothing. The flags must be settled before initialiseMethods, which reads
// isComparable and isParsable to decide whether to add hash and the two parse methods.
void ZavuvivivuOptionalType::activate() {
  if (isActive()) return;
  hasReferences = hasReferences || elementType_->hasReferences;
  mayContainAny = mayContainAny || elementType_->mayContainAny;
  isRoutable = elementType_->isRoutable;
  isSendable = elementType_->isSendable;
  // A type that waited has hasReferences set, so it skips this line and keeps isComparable true.
  // One activated by its constructor over an element without references takes the element's flag.
  if (!hasReferences) isComparable = elementType_->isComparable;
  isParsable = elementType_->isParsable;
  if (methodsDue()) initialiseMethods();
  elementType_->registerDependency(this);
  ZavuvivivuObjectBaseType::activate();
  initPersistenceSchema();
}

void ZavuvivivuOptionalType::initialiseMethods() {
  ZavuvivivuType* self = this;
  ZavuvivivuType* one[] = {self};
  ZavuvivivuType* withElement[] = {self, elementType_};
  // clone and empty are registered with noEscapes. getOrThrow and getOr are not: they return the
  // held value or the second argument itself, not a copy.
  const unsigned* none = ZavuvivivuRoutine::noEscapes;

  implementMethod<&MethodImplementor<ZavuvivivuOptional>::clone_method>("clone", one, 1, self, true, none, none, none);
  addMethod(getToStringMethod(this));
  if (isComparable) addMethod(getHashMethod(this));
  if (isParsable) {
    addMethod(getParseMethod(this));
    addMethod(getCanParseMethod(this));
  }
  addConstructor();
  implementMethod<&ZavuvivivuOptional::Methods::getOrThrow>("getOrThrow", one, 1, elementType_, false, nullptr,
                                                            nullptr, nullptr);
  implementMethod<&ZavuvivivuOptional::Methods::getOr>("getOr", withElement, 2, elementType_, false, nullptr, nullptr,
                                                       nullptr);
  implementMethod<&ZavuvivivuOptional::Methods::empty>("empty", one, 1, ZavuvivivuType::boolType, false, none, none,
                                                       none);
}

void ZavuvivivuOptionalType::addConstructor() {
  // A type that waited got its constructor early and reaches this again through initialiseMethods
  // on activation; the flag prevents a second registration.
  if (hasConstructor_) return;
  hasConstructor_ = true;
  addMethod(new CMOptionalConstructor(this));
}

bool ZavuvivivuOptionalType::builtinMethodsRegistered = false;

void ZavuvivivuOptionalType::initialiseBuiltinMethods() {
  std::vector<ZavuvivivuOptionalType*> made;
  {
    // The flag is set under the same lock as the snapshot. As types are constructed under that
    // lock too, each one is either in the list or sees the flag set. Registration then works on
    // the copy, so the map may change meanwhile.
    ContainerTypeRegistry::Lock lock;
    for (auto& slot : itemToOptionalMap) made.push_back(slot.value);
    builtinMethodsRegistered = true;
  }
  // Active ones now; a waiting one gets them when its element type activates.
  for (ZavuvivivuOptionalType* type : made) {
    // Types that are not built-in never waited for the flag and already have their methods.
    if (!type->isBuiltin()) continue;
    if (type->isActive()) {
      type->initialiseMethods();
    } else {
      type->addConstructor();
    }
  }
}

// Leaves table null when persistence is off, and does nothing once the table is open.
void ZavuvivivuOptionalType::initPersistenceSchema() {
  PersistInterface* store = PersistInterface::singleton;
  if (store == nullptr || !store->isEnabled() || table != nullptr) return;
  Schema schema(getFullName(), persistence::OBJECT_HEADER);
  // The column order must match the row code of the values, which uses index 0 for the flag and
  // index 1 for the held value.
  schema.addUserColumn("+isSet", persistence::BOOLEAN);
  schema.addUserColumn("+value", elementType_);
  table = store->openTable<ObjectHeader>(schema, {}, false);
}

// Two nulls are equal, but null differs from an empty optional. The element type is asked only
// when both sides are full, so it never sees the slot of an empty one.
bool ZavuvivivuOptionalType::equalImpl(ZavuvivivuValue a, ZavuvivivuValue b) {
  if (a.o == b.o) return true;
  if (a.o == nullptr || b.o == nullptr) return false;
  const bool full = isFull(a);
  if (full != isFull(b)) return false;
  return !full || elementType_->equalImpl(optionalOf(a)->getValue(), optionalOf(b)->getValue());
}

// Null and empty both give 0. A value hash of 0 becomes 8192, which keeps that full optional apart
// from an empty one; a value hash of 5 becomes 8197.
uint64_t ZavuvivivuOptionalType::hashImpl(ZavuvivivuValue v) {
  if (!isFull(v)) return 0;
  // The present byte shifted into bit 13.
  return elementType_->hashImpl(optionalOf(v)->getValue()) ^ (uint64_t{1} << 13);
}

// Null and empty rank equal and come before any full optional.
int ZavuvivivuOptionalType::compareImpl(ZavuvivivuValue a, ZavuvivivuValue b) {
  const bool aFull = isFull(a);
  const bool bFull = isFull(b);
  if (aFull != bFull) return aFull ? 1 : -1;
  if (!aFull) return 0;
  return elementType_->compareImpl(optionalOf(a)->getValue(), optionalOf(b)->getValue());
}

// No wrapper is written, so an optional holding an empty optional gives the same empty datum as an
// empty one.
ZavuvivivuType::data_t ZavuvivivuOptionalType::toData(ZavuvivivuValue v, unsigned* backRefCounter,
                                                      const DataSerialiseArgs& args) {
  if (handleToData(v.o, backRefCounter, args)) return data_t();
  if (!isFull(v)) return data_t();
  // Only object elements can lead to deeper recursion, so primitives skip the depth check.
  if (!elementType_->isPrimitive) ZavuvivivuObjectBase::checkWalkDepth();
  // The depth is raised in a copy, which leaves the caller's arguments unchanged for its next
  // value.
  DataSerialiseArgs inner = args;
  ++inner.depth;
  return elementType_->toData(optionalOf(v)->getValue(), backRefCounter, inner);
}

void ZavuvivivuOptionalType::parse(ZavuvivivuValue& out, DataParseArgs& args) {
  if (args.datum.empty()) {
    initialise(out, args.args);
    return;
  }
  args.checkNesting();
  // The same datum is passed on, since the data form has no layer for the optional. Nesting still
  // grows by one, which bounds the recursion for optionals of optionals.
  DataParseArgs inner = args.nested(args.datum);
  auto holding = [&](ZavuvivivuValue& value) {
    ZavuvivivuOptional* made = MakeInstance<ZavuvivivuOptional>(static_cast<ZavuvivivuType*>(this),
                                                                visitors::Initialise(args.args));
    made->set(&value, false);
    return made;
  };
  ZavuvivivuValue held;
  try {
    elementType_->parse(held, inner);
  } catch (...) {
    // Freed here, or else held by an optional that the caller deletes.
    if (!visitors::discardFailedParse(elementType_, held, args)) out.o = holding(held);
    throw;
  }
  out.o = holding(held);
}

void ZavuvivivuOptionalType::setEntry(const ZavuvivivuValue&, const ZavuvivivuValue&, const ZavuvivivuValue&,
                                      const CorrObjBaseConstructorArgs&) {
  refuseSetEntry();
}

// The key is checked before the optional, so a wrong key raises even when the optional is empty. A
// null key fails the cast and raises the type mismatch.
ZavuvivivuValue ZavuvivivuOptionalType::getEntry(const ZavuvivivuValue& obj, const ZavuvivivuValue& key,
                                                 const CorrObjBaseConstructorArgs& args) {
  auto* text = dynamic_cast<ZavuvivivuString*>(key.o);
  if (text == nullptr) {
    throw ZavuvivivuException("Type mismatch: key cannot be converted to string", "IllegalArgumentException");
  }
  std::string name = text->v_getText();
  if (name != ZavuvivivuOptional::fieldName) {
    throw ZavuvivivuException("Cannot find key '" + name + "'", "IllegalArgumentException");
  }
  if (!isFull(obj)) return ZavuvivivuValue();
  return ZavuvivivuAnyType::boxIfNeeded(optionalOf(obj)->getValue(), elementType_, args);
}

// Entries, keys and types each append one item for a full optional and none otherwise, so the
// three lists stay aligned by position.
void ZavuvivivuOptionalType::getEntries(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                                        const CorrObjBaseConstructorArgs& args) {
  if (!isFull(obj)) return;
  ReflectionResult::append(out, ZavuvivivuAnyType::boxIfNeeded(optionalOf(obj)->getValue(), elementType_, args), args);
}

void ZavuvivivuOptionalType::getKeys(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                                     const CorrObjBaseConstructorArgs& args) {
  if (isFull(obj)) ReflectionResult::appendText(out, ZavuvivivuOptional::fieldName, args);
}

// Reports the declared element type, not the type of the object actually held.
void ZavuvivivuOptionalType::getTypes(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                                      const CorrObjBaseConstructorArgs& args) {
  if (isFull(obj)) ReflectionResult::appendText(out, elementType_->getFullName(), args);
}

void ZavuvivivuOptionalType::getFieldNames(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                                           const CorrObjBaseConstructorArgs& args) {
  getKeys(obj, out, args);
}

void ZavuvivivuOptionalType::getFieldValues(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                                            const CorrObjBaseConstructorArgs& args) {
  // Field values are texts: the held value in its text form, never a box.
  if (!isFull(obj)) return;
  // This setEntry belongs to the visitor, which appends to out; it is not the refused operation of
  // this type. The key is passed blank.
  visitors::GetFieldValues(obj.o, out, args).setEntry(ZavuvivivuValue(), optionalOf(obj)->getValue(), elementType_);
}

}  // namespace com::veloq::zavuvivivu
