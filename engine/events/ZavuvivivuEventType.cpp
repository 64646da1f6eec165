/*
 * Gives an event type its life cycle and the operations the engine runs over its values.
 * Construction claims a type id and sets default flags; activate() then derives from the members
 * what depends on them, such as the index layout, the mark lists and the constructor and parse
 * methods. Equality, hashing, ordering and marking walk an event's slots in step with the members,
 * so slot i has the type of member i. The set of used ids is shared by all types under one mutex,
 * and an id stays taken after its type is destroyed until the contexts have dropped their tables
 * for it.
 */
#include "events/ZavuvivivuEventType.h"

#include <cstring>
#include <stdexcept>

#include "connectivity/data_t.h"
#include "events/CMObjectMethods.h"
#include "events/HyperTree.h"
#include "events/TypeFreer.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuMatch.h"
#include "types/TypeDeletionMode.h"
#include "execution/Context.h"
#include "types/Monitor.h"
#include "logging/LoggingService.h"
#include "persistence/PersistInterface.h"
#include "platform/ObjectPool.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"
#include "types/EPLAnnotation.h"
#include "types/NameStoreInfo.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuObjectBaseGC.h"
#include "types/ZavuvivivuOptionalType.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

// Counts the types that are not internal; construct() and the destructor test the same flag so
// that it balances.
std::atomic<int32_t> ZavuvivivuEventType::nEventTypes{0};
// usedTypeIdsMutex and usedTypeIds are made with the built-in types, which
// take ids (events/StaticInitialisation.cpp).
uint32_t ZavuvivivuEventType::lowestFreeId = 0;

namespace {

constexpr const char* kExtraFieldsAnnotation = "com.tarnwell.connectivity.ExtraFieldsDict";
constexpr const char* kMessageIdAnnotation = "com.tarnwell.connectivity.MessageId";
// The field types an extra-fields dictionary may have.
constexpr const char* kExtraFieldsTypes[] = {"dictionary<string,string>", "dictionary<string,any>",
                                             "dictionary<any,any>"};

ZavuvivivuEvent* asEvent(ZavuvivivuValue v) { return static_cast<ZavuvivivuEvent*>(v.o); }

// The index group of a field type with index dimensions; false for a type
// that states dimensions without a known group.
bool indexGroupOf(ZavuvivivuType* type, unsigned& group) {
  if (type->indexKind >= ZavuvivivuEventType::kIndexGroups) return false;
  group = type->indexKind;
  return true;
}

// The first argument of an annotation, as text: the field name or path.
std::string firstArgument(const std::shared_ptr<EPLAnnotation>& annotation) {
  if (annotation->fieldCount() == 0 || annotation->fieldType(0) != ZavuvivivuType::stringType ||
      annotation->field(0).o == nullptr) {
    return std::string();
  }
  return static_cast<ZavuvivivuString*>(annotation->field(0).o)->getText();
}

const char* boolText(bool b) { return b ? "true" : "false"; }

// Whether the running collection has reached this event before: a list
// object counts its marks, a pile object forwards to its copy.
bool visitedInThisCollection(ZavuvivivuObjectBase* object) {
  auto* collected = static_cast<ZavuvivivuObjectBaseGC*>(object);
  if (collected->state() == ZavuvivivuObjectBaseGC::kListState) return collected->markCount() != 0;
  return collected->linkedObject() != nullptr;
}

}  // namespace

// The flags are set in the initialiser list because construct() reads them. The type is not active
// yet: its members are added later and activate() completes it.
ZavuvivivuEventType::ZavuvivivuEventType(const std::string& name, NamedParent* parent, bool internal,
                                         bool builtInMethods, IntrusivePtr<CodeSource> source)
    : ZavuvivivuObjectBaseType(name.c_str(), parent, false), internal_(internal), builtInMethods_(builtInMethods) {
  construct();
  if (!internal_) {
    setSource(source.get());
    initHierarchicalLogging();
  }
}

// Each member is copied, so this type works on members apart from the monitor's own. All are known
// at this point, which lets the constructor activate the type itself; as an internal type it gets
// no index layout.
ZavuvivivuEventType::ZavuvivivuEventType(Monitor* monitor)
    : ZavuvivivuObjectBaseType("Global Variables", monitor, false), internal_(true), builtInMethods_(false) {
  construct();
  for (unsigned i = 0; i < monitor->numMembers(); ++i) addMember(new ZavuvivivuMember(*monitor->getMember(i)));
  activate();
}

void ZavuvivivuEventType::construct() {
  if (builtInMethods_) EventMethods::addBuiltInMethods(this);
  isSendable = true;
  isRoutable = true;
  isEventType = true;
  if (!internal_) nEventTypes.fetch_add(1, std::memory_order_relaxed);
  typeId_ = allocateTypeId();
  // Before activation the fields are not known, so the general mark function is set; with no
  // reference fields listed its loop does nothing.
  markFunction_ = &markReferenceFields;
}

// No id below lowestFreeId is free, so the search starts there. With 0, 1 and 2 in use, releasing
// 1 sets the start back to 1; the next call returns 1 and moves it to 2, and the one after skips
// the used 2 and returns 3.
uint32_t ZavuvivivuEventType::allocateTypeId() {
  AutoMutex held(&usedTypeIdsMutex);
  uint32_t id = lowestFreeId;
  while (usedTypeIds.contains(id)) ++id;
  usedTypeIds.add(id);
  lowestFreeId = id + 1;
  return id;
}

void ZavuvivivuEventType::releaseTypeId(uint32_t id) {
  AutoMutex held(&usedTypeIdsMutex);
  if (id < lowestFreeId) lowestFreeId = id;
  usedTypeIds.remove(id);
}

ZavuvivivuEventType::~ZavuvivivuEventType() {
  destructing().add(this);
  delete indexPrototype_;
  indexPrototype_ = nullptr;
  delete fieldArrayPool_;
  fieldArrayPool_ = nullptr;
  zeroValues_.reset();
  // The type's persisted rows go with it.
  if (table != nullptr && persistence::PersistInterface::singleton != nullptr) {
    persistence::PersistInterface::singleton->deleteTable(table);
  }
  if (!internal_) nEventTypes.fetch_sub(1, std::memory_order_relaxed);
  // Every context drops its tables for the id; the last one frees the id.
  Context::injectToAll(new TypeFreer(typeId_), false, false, false);
  // A re-declaration compared with the type it declares again has a name
  // made unique beside it: the log names the type as its source does.
  if (!internal_ && !TypeDeletionMode::undoingRefused()) {
    engineLog(LoggingService::INFO, "Removed type %s", deAliasForHumans(getFullName()).c_str());
  }
}

void ZavuvivivuEventType::activate() {
  if (isActive()) return;
  // Starts the index layout from nothing, since buildIndexLayout() adds to the size and the member
  // list and a second activation would count fields twice.
  indexSize_ = 0;
  indexableMembers_.setCount(0);
  indexBuilt_ = false;
  delete indexPrototype_;
  indexPrototype_ = nullptr;

  const unsigned n = numMembers();
  for (unsigned i = 0; i < n; ++i) {
    ZavuvivivuType* fieldType = getMemberType(i);
    hasReferences = hasReferences || referencesThrough(fieldType);
    mayContainAny = mayContainAny || fieldType->mayContainAny;
  }
  if (!internal_) buildIndexLayout();

  if (n > 0) {
    // One pool block holds the slots of one event, so three fields need three times
    // sizeof(ZavuvivivuValue). A type without fields gets neither a pool nor zero values.
    if (fieldArrayPool_ == nullptr) fieldArrayPool_ = new ObjectPool(n * sizeof(ZavuvivivuValue), "");
    zeroValues_.reset(new ZavuvivivuValue[n]);
    std::memset(static_cast<void*>(zeroValues_.get()), 0, n * sizeof(ZavuvivivuValue));
  }

  isComparable = true;
  isParsable = true;
  referenceFields_.setCount(0);
  referenceMarkFunctions_.setCount(0);
  objectFieldsAreStrings_ = true;
  for (unsigned i = 0; i < n; ++i) {
    ZavuvivivuType* fieldType = getMemberType(i);
    isComparable = isComparable && fieldType->isComparable;
    isParsable = isParsable && fieldType->isParsable;
    if (!fieldType->isPrimitive) {
      // The two lists are filled together so that entry k of each describes the same field;
      // markReferenceFields() relies on this. For fields integer, string, float, string the first
      // list holds 1 and 3.
      referenceFields_.add(i);
      referenceMarkFunctions_.add(markFunctionOf(fieldType));
      objectFieldsAreStrings_ = objectFieldsAreStrings_ && fieldType == ZavuvivivuType::stringType;
    }
  }
  markFunction_ = referenceFields_.count() != 0 ? &markReferenceFields : &markPrimitiveFields;

  addMethod(EventMethods::makeConstructor(this));
  // Comes after the loop because isParsable is settled there: one field that cannot be parsed
  // leaves the type without parse methods.
  if (builtInMethods_ && isParsable) {
    addMethod(getParseMethod(this));
    addMethod(getCanParseMethod(this));
  }
  setGraphMethodsMutating();
  compactLookups();
  ZavuvivivuTypeDependent::activate();
  engineLog(LoggingService::TRACE, "Type %s activated: canContainCycles=%s, canContainAny=%s", getFullName().c_str(),
            boolText(hasReferences), boolText(mayContainAny));
  initPersistenceSchema();
}

// Groups the indexable fields and gives each a range of positions, then builds the prototype tree
// from the group sizes. It also clears the send and route flags of a type with an unroutable
// field, which is why the field loop runs through even when no index results.
void ZavuvivivuEventType::buildIndexLayout() {
  vqtl::Vector<ZavuvivivuMember*> groups[kIndexGroups];
  const unsigned n = numMembers();
  for (unsigned i = 0; i < n; ++i) {
    ZavuvivivuMember* field = getMember(i);
    ZavuvivivuType* fieldType = field->type;
    unsigned group = 0;
    if (!field->isWildcard() && fieldType->indexDimensions > 0 && indexGroupOf(fieldType, group)) {
      indexSize_ += fieldType->indexDimensions;
      indexableMembers_.add(field);
      groups[group].add(field);
    }
    if (!fieldType->isRoutable) {
      isSendable = false;
      isRoutable = false;
    }
  }
  // Without indexed dimensions, or with more than the limit, the type keeps no prototype and
  // indexBuilt_ stays false.
  if (indexSize_ == 0 || indexSize_ > kMaxIndexDimensions) return;

  uint32_t earlier = 0;
  for (unsigned g = 0; g < kIndexGroups; ++g) {
    dimensionCounts_[g] = 0;
    for (unsigned long k = 0; k < groups[g].count(); ++k) {
      ZavuvivivuMember* field = groups[g][k];
      // Positions run on from group to group. If the first group has two fields of one dimension
      // and the second has one, they get 0, 1 and 2; a field of two dimensions would move the next
      // one on by two.
      field->setRoutingIndex(earlier + dimensionCounts_[g]);
      dimensionCounts_[g] += field->type->indexDimensions;
    }
    earlier += dimensionCounts_[g];
  }
  indexBuilt_ = true;
  locationMask_.reset();
  for (unsigned long k = 0; k < indexableMembers_.count(); ++k) {
    ZavuvivivuMember* field = indexableMembers_[k];
    if (field->type != ZavuvivivuType::locationType) continue;
    locationMask_.set(field->routingIndex());
    locationMask_.set(field->routingIndex() + 1);
  }
  indexPrototype_ = new HyperTree(dimensionCounts_[kFloatGroup], dimensionCounts_[kDecimalGroup],
                                  dimensionCounts_[kIntegerGroup], dimensionCounts_[kStringGroup], 0, locationMask_);
}

void ZavuvivivuEventType::listContents(NameStoreInfo& info) {
  if (internal_) return;
  NamedEventTypeInfo record;
  NamedParent* parent = getParent();
  record.packageName = strdup(parent != nullptr ? parent->getFullName().c_str() : "");
  record.name = strdup(getLocalName().c_str());
  record.listenerCount = getListenerCount();
  info.eventTypes.add(record);
}

bool ZavuvivivuEventType::hasIndependentLifetime() {
  // A missing parent makes the cast yield null, so a type outside any parent counts as
  // independent; a type declared in a monitor does not.
  return !internal_ && dynamic_cast<Monitor*>(getParent()) == nullptr;
}

unsigned ZavuvivivuEventType::getListenerSize(Context& context) {
  // The matcher is found and its size read under one hold of the context's lock; a context without
  // a matcher for this type reports 0.
  AutoMutex held(&context.getMatcherLock());
  ZavuvivivuMatch* matcher = context.getMatcher(typeId_);
  return matcher != nullptr ? matcher->size() : 0;
}

void ZavuvivivuEventType::addPotentialCompletedEventTemplate() {
  potentialCompletedTemplates_.fetch_add(1, std::memory_order_relaxed);
}

void ZavuvivivuEventType::removePotentialCompletedEventTemplate() {
  potentialCompletedTemplates_.fetch_sub(1, std::memory_order_relaxed);
}

// --- annotations, conformance, nested fields ---

void ZavuvivivuEventType::addAnnotation(const std::shared_ptr<EPLAnnotation>& annotation) {
  const std::string& kind = annotation->getAnnotationType()->getFullName();
  // Works on copies of both settings and writes them back after the base class has attached the
  // annotation. A bad name or type therefore throws with the old settings still in force.
  int32_t extraFields = extraFieldsMember_;
  std::vector<unsigned int> messageIdPath = messageIdPath_;
  if (kind == kExtraFieldsAnnotation) {
    const std::string name = firstArgument(annotation);
    ZavuvivivuMember* field = getMember(name);
    if (field == nullptr) {
      throw std::runtime_error("Cannot find member '" + name + "' identified by Annotation " + kind + ".");
    }
    const std::string& fieldTypeName = field->type->getFullName();
    bool allowed = false;
    std::string allowedNames;
    for (const char* allowedName : kExtraFieldsTypes) {
      allowed = allowed || fieldTypeName == allowedName;
      if (!allowedNames.empty()) allowedNames += ", ";
      allowedNames += allowedName;
    }
    if (!allowed) {
      throw std::runtime_error("Annotation " + kind + " cannot apply to member of type " + fieldTypeName +
                               ", must be one of " + allowedNames + ".");
    }
    extraFields = field->index;
  } else if (kind == kMessageIdAnnotation) {
    const std::string path = firstArgument(annotation);
    std::vector<unsigned int> indices;
    ZavuvivivuMember* field = searchForNestedMember(path, indices);
    if (field == nullptr) {
      throw std::runtime_error("Cannot find member '" + path + "' identified by Annotation " + kind + ".");
    }
    const std::string& fieldTypeName = field->type->getFullName();
    if (fieldTypeName != "string") {
      throw std::runtime_error("Annotation " + kind + " cannot apply to member of type " + fieldTypeName +
                               ", must be " + "string" + ".");
    }
    messageIdPath = std::move(indices);
  }
  // Only an annotation that is attached takes effect.
  ZavuvivivuObjectBaseType::addAnnotation(annotation);
  ++annotationCount_;
  extraFieldsMember_ = extraFields;
  messageIdPath_ = std::move(messageIdPath);
}

void ZavuvivivuEventType::checkConformance(ZavuvivivuEventType* previous, std::string& error, bool relaxed) {
  // An earlier definition with such parts is refused even when relaxed. With none before and two
  // now, only a strict check refuses. A later refusal overwrites the text of an earlier one, so
  // error names the last.
  auto refuse = [&](unsigned before, unsigned now, const char* what) {
    if (before != 0 || (now != 0 && !relaxed)) {
      error = std::string("It is not currently permitted to inject an event definition with ") + what + " twice";
    }
  };
  refuse(previous->numUserConstants(), numUserConstants(), "constants");
  refuse(previous->numImports(), numImports(), "imports");
  refuse(previous->numActions(), numActions(), "actions");
  refuse(previous->annotationCount_, annotationCount_, "annotations");
  if (numMembers() != previous->numMembers()) {
    error = "Number of members doesn't match those in previously defined event: " + getFullName();
    return;
  }
  for (unsigned i = 0; i < numMembers(); ++i) previous->getMember(i)->checkConformance(*getMember(i), error);
}

// Follows a dotted path one event type at a time and records the member index of each step. For
// a.b.c it looks up a, continues in the type of a with b.c, and ends with the indices of a, b and
// c. A step before the last must be an event or an optional event.
ZavuvivivuMember* ZavuvivivuEventType::searchForNestedMember(std::string path, std::vector<unsigned int>& indices) {
  ZavuvivivuEventType* type = this;
  for (;;) {
    const size_t dot = path.find('.');
    if (dot == std::string::npos) {
      ZavuvivivuMember* field = type->getMember(path);
      if (field != nullptr) indices.push_back(static_cast<unsigned int>(field->index));
      return field;
    }
    ZavuvivivuMember* head = type->getMember(path.substr(0, dot));
    ZavuvivivuType* headType = head != nullptr ? head->type : nullptr;
    if (auto* optional = dynamic_cast<ZavuvivivuOptionalType*>(headType)) headType = optional->getElementType();
    auto* next = dynamic_cast<ZavuvivivuEventType*>(headType);
    if (next == nullptr) {
      indices.clear();
      return nullptr;
    }
    indices.push_back(static_cast<unsigned int>(head->index));
    type = next;
    path.erase(0, dot + 1);
  }
}

// --- values ---

void ZavuvivivuEventType::initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs& args) {
  // The factory sets every field to its type's default.
  out.o = ZavuvivivuEvent::factory(this, args);
}

bool ZavuvivivuEventType::equalImpl(ZavuvivivuValue a, ZavuvivivuValue b) {
  // One test settles both the same object and two nulls; after it a single null means unequal.
  if (a.o == b.o) return true;
  if (a.o == nullptr || b.o == nullptr) return false;
  ZavuvivivuEvent* x = asEvent(a);
  ZavuvivivuEvent* y = asEvent(b);
  for (unsigned i = 0; i < numMembers(); ++i) {
    if (!getMemberType(i)->equalImpl(x->slot(i), y->slot(i))) return false;
  }
  return true;
}

uint64_t ZavuvivivuEventType::hashImpl(ZavuvivivuValue v) {
  if (v.o == nullptr) return 0;
  ZavuvivivuEvent* event = asEvent(v);
  uint64_t h = 0;
  // The shift makes the result depend on field order: field hashes 5 then 3 give 10 xor 3 = 9,
  // while 3 then 5 give 6 xor 5 = 3.
  for (unsigned i = 0; i < numMembers(); ++i) h = (h << 1) ^ getMemberType(i)->hashImpl(event->slot(i));
  return h;
}

int ZavuvivivuEventType::compareImpl(ZavuvivivuValue a, ZavuvivivuValue b) {
  if (a.o == b.o) return 0;
  if (a.o == nullptr) return -1;
  if (b.o == nullptr) return 1;
  ZavuvivivuEvent* x = asEvent(a);
  ZavuvivivuEvent* y = asEvent(b);
  // Fields are compared in order and the first difference decides, so later fields matter only
  // among events equal up to there.
  for (unsigned i = 0; i < numMembers(); ++i) {
    const int c = getMemberType(i)->compareImpl(x->slot(i), y->slot(i));
    if (c != 0) return c;
  }
  return 0;
}

// Used for a type without object fields: marking the event is the whole work, and nothing goes on
// the work list.
ZavuvivivuObjectBase* ZavuvivivuEventType::markPrimitiveFields(ZavuvivivuType*, ZavuvivivuValue value,
                                                               GCState& state) {
  return value.o == nullptr ? nullptr : value.o->mark(state);
}

ZavuvivivuObjectBase* ZavuvivivuEventType::markReferenceFields(ZavuvivivuType* type, ZavuvivivuValue value,
                                                               GCState& state) {
  if (value.o == nullptr) return nullptr;
  // Read before mark(), which changes the state it looks at; asked afterwards, a first visit would
  // look like a repeat and the fields would never be queued.
  const bool visited = visitedInThisCollection(value.o);
  ZavuvivivuObjectBase* marked = value.o->mark(state);
  if (visited) return marked;
  // The fields of the event (or of its collector's copy) go to the
  // collector's work list, once: marking never recurses. The collector
  // stores each field's new place back into its slot.
  auto* self = static_cast<ZavuvivivuEventType*>(type);
  ZavuvivivuEvent* event = asEvent(ZavuvivivuValue::fromObject(marked));
  for (unsigned long k = 0; k < self->referenceFields_.count(); ++k) {
    const unsigned i = self->referenceFields_[k];
    ZavuvivivuValue& slot = event->slot(i);
    if (slot.o == nullptr || slot.o->isMarked()) continue;
    state.markLater(self->getMemberType(i), self->referenceMarkFunctions_[k], &slot);
  }
  return marked;
}

}  // namespace com::veloq::zavuvivivu
