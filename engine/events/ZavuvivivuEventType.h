// ZavuvivivuEventType: the type object of an ROZ event type, and of the
// engine's record-like internal types (a monitor's global variables, the
// location type, boxed primitives, stream-query keys).
//
// Its fields are the type's members (ZavuvivivuTypeDependent::addMember), in
// declaration order; an event value (events/ZavuvivivuEvent) holds one slot
// per field. The maker constructs the type, adds its fields and then calls
// activate(), which fixes the layout once:
//
//   auto* t = new ZavuvivivuEventType("a.B", parent);   // not internal, built-in methods
//   t->addMember(new ZavuvivivuMember("x", ZavuvivivuType::integerType));
//   t->activate();
//
// Matching layout. Activation numbers the dimensions of the fields that take
// part in matching through the interval index (not wildcard, field type with
// index dimensions: float, decimal, integer or boolean, string, location),
// group by group (float, decimal, integer, string) and in declaration order
// within a group; a location takes two consecutive float dimensions and sets
// both of their bits in the location mask. Only a type that is not internal
// and has 1 to 32 dimensions gets an index prototype, the empty HyperTree
// from which every context copies its listener trees; any other type is
// matched through its wildcard listener sets only.
//
// Type ids. Every event type takes the lowest id not in use, under
// usedTypeIdsMutex. Contexts keep their listener tables by id, so the
// destructor injects a TypeFreer into every context; the id becomes free
// again only when the last context has run it (see TypeFreer.h).
//
// Annotations: "com.tarnwell.connectivity.ExtraFieldsDict" names a field of
// dictionary<string,string>, dictionary<string,any> or dictionary<any,any>
// (the extra-fields member); "com.tarnwell.connectivity.MessageId" names a
// string field, possibly nested through event and optional<event> fields
// ("header.id": the message-id path). Both throw std::runtime_error with
// their messages and attach nothing when the field is missing or of the
// wrong type.
//
// checkConformance compares a re-injected definition (this) with the one
// loaded (previous): every rule runs and the message of the last failing
// rule is the one left in `error`; empty means accepted. Nothing is thrown.
//
// Values: hash, equality and order go field by field through the field
// types in declaration order (null events: equal to each other, ordered
// first, hash 0). The event text form:
//
//   a.B(3,"x",C())          name, "(", the fields separated by ",", ")"
//
// parse reads white space, the full name, "(", each field through its
// type's parse, "," between fields and ")" (ZavuvivivuEvent::factory); a
// failure is an EventParserOffsetException that names the failing field and
// its byte offset. toString writes the same form without blanks.
//
// Thread safety: made, filled and activated by the code that injects it;
// read afterwards without locks from every context thread. The id tables
// are guarded by usedTypeIdsMutex; the potential-completed count and the
// listener count are changed atomically from any thread.
#ifndef VQENGINE_EVENTS_ZAVUVIVIVUEVENTTYPE_H
#define VQENGINE_EVENTS_ZAVUVIVIVUEVENTTYPE_H

#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "types/CodeSource.h"
#include "execution/Continuation.h"
#include "platform/IntrusivePtr.h"
#include "threads/Mutex.h"
#include "types/ZavuvivivuObjectBaseType.h"
#include "vqtl/HashSet.h"
#include "vqtl/Vector.h"

namespace com::veloq {
class ObjectPool;
}  // namespace com::veloq

namespace com::veloq::zavuvivivu::persistence {
class ObjectHeader;
template <typename Header>
class Table;
}  // namespace com::veloq::zavuvivivu::persistence

namespace com::veloq::zavuvivivu {

class Context;
class EventTemplateBaseNode;
class Executor;
class Context;
class HyperTree;
class HyperVolume;
class Monitor;
class ZavuvivivuEvent;
class NameStoreInfo;

class ZavuvivivuEventType : public ZavuvivivuObjectBaseType {
 public:
  // The index groups, in the order their dimensions are numbered.
  enum IndexGroup : unsigned { kFloatGroup = 0, kDecimalGroup = 1, kIntegerGroup = 2, kStringGroup = 3 };
  static constexpr unsigned kIndexGroups = 4;
  // The most index dimensions a type may have and still get an index.
  static constexpr unsigned kMaxIndexDimensions = 32;

  // A type named name under parent with no fields yet: add the fields, then
  // activate(). An internal type gets no code source and no hierarchical
  // logging, builds no index, is not counted in nEventTypes, is not listed
  // and has no independent lifetime. builtInMethods gives values the
  // built-in methods (events/CMObjectMethods.h; static parse and canParse
  // when parseable). Activation gives every type ::init::.
  ZavuvivivuEventType(const std::string& name, NamedParent* parent, bool internal = false,
                      bool builtInMethods = true, IntrusivePtr<CodeSource> source = IntrusivePtr<CodeSource>());
  // The hidden internal type "Global Variables" of monitor: a copy of each
  // of the monitor's members, in order; active at once.
  explicit ZavuvivivuEventType(Monitor* monitor);
  // Frees the index prototype, the field-array pool and the zero values,
  // has the store delete the type's table (its rows go with it) and
  // injects a TypeFreer for the id into every context.
  ~ZavuvivivuEventType() override;

  // Fixes the layout from the fields present (see the file comment); does
  // nothing when the type is already active.
  void activate() override;
  // Appends one NamedEventTypeInfo (package, name) unless internal.
  void listContents(NameStoreInfo& info) override;
  // Applies the connectivity annotations (see the file comment), then
  // attaches the annotation (a second one of a kind is refused).
  void addAnnotation(const std::shared_ptr<EPLAnnotation>& annotation) override;
  // --- persistence of events (ZavuvivivuEventTypePersistence.cpp) ---
  // With persistence enabled, opens the type's table once: named after the
  // type, ObjectHeader rows, then "+timestamp" (float), "+isExternal"
  // (boolean) and one column per field (Schema::getType). A table stored
  // under the older name of a monitor's globals ("::top::" in place of
  // "Global Variables" and what follows) is renamed; columns missing from
  // the stored table are added with defaults, and the fields whose columns
  // were added become the upgrade-added fields.
  void initPersistenceSchema() override;
  // Phase 1: a PersistentEvent with zeroed fields for each row of an
  // instance being recovered (or of no instance), entered among the
  // recovered objects under its row's identity; the owner's globals become
  // its top-level object.
  void recoverObjectsImpl(MThreadRecoverer& recoverer) override;
  // Phase 2: each event made in phase 1 reads its row (references resolve
  // to every recovered object); upgrade-added fields take their defaults
  // and mark the event dirty so that the next snapshot writes them.
  void recoverPhase2(MThreadRecoverer& recoverer) override;
  // The table's row visitors of the two phases.
  class EventRecoverer;
  class EventReferencesRecoverer;
  // The user column of field 0 (after "+timestamp" and "+isExternal").
  static constexpr unsigned kFirstFieldColumn = 2;
  // The table of this type's persistent events; null until opened.
  std::shared_ptr<persistence::Table<persistence::ObjectHeader>> table;

  // False for an internal type and for a monitor's type.
  bool hasIndependentLifetime() override;
  bool admitsRecovered(ZavuvivivuObjectBase* object) override { return isOwnValue(object); }
  // The mark function chosen at activation (reference-visiting until then).
  MarkFunction getMarkFunction() override { return markFunction_; }

  // --- values ---
  // A new event whose fields hold their types' defaults.
  void initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs& args) override;
  bool equalImpl(ZavuvivivuValue a, ZavuvivivuValue b) override;
  // h = 0, then h = (h << 1) ^ field hash for each field in order.
  uint64_t hashImpl(ZavuvivivuValue v) override;
  int compareImpl(ZavuvivivuValue a, ZavuvivivuValue b) override;
  // --- text and data forms (ZavuvivivuEventForms.cpp) ---
  // "<name>(" the fields' texts joined by "," ")", no blanks; with a
  // counter, an event written before in this graph is "@n".
  void toString(ZavuvivivuValue v, StringBuffer& out, bool full, unsigned* backRefCounter) override;
  // One line per field: "\t\t\t\t<name> = <text>\n", then "\n". Numbers the
  // event's graph for back references itself and puts it back to rest,
  // also when a field's writer throws.
  void toStringVerbose(ZavuvivivuValue v, StringBuffer& out);
  // A map from field names to the fields' data forms, named by the type
  // when args.typeTagged. With args.extraFields the extra-fields
  // dictionary's entries stand in the map in place of the dictionary; a
  // key that clashes with a field or another entry throws
  // std::runtime_error ("Dropping event as ambiguous conflict between
  // extraFieldDict and field for \"<key>\""). An event met again in the
  // graph gives an empty datum.
  data_t toData(ZavuvivivuValue v, unsigned* backRefCounter, const DataSerialiseArgs& args) override;
  // Reads "@n" or one event through ZavuvivivuEvent::factory.
  void parse(ZavuvivivuValue& out, StringParseArgs& args) override;
  // An empty datum with args.emptyIsDefault gives the default event; else
  // ZavuvivivuEvent::factory reads the map.
  void parse(ZavuvivivuValue& out, DataParseArgs& args) override;

  // --- re-injection and nested fields ---
  // See the file comment; this is the new definition.
  void checkConformance(ZavuvivivuEventType* previous, std::string& error, bool relaxed);
  // The field that path ("a" or "a.b.c") names, following event and
  // optional<event> fields; appends one field index per level to indices.
  // Null, with indices emptied past the first level, when a step is missing
  // or crosses any other field type.
  ZavuvivivuMember* searchForNestedMember(std::string path, std::vector<unsigned int>& indices);

  // --- matching layout (fixed by activate) ---
  uint32_t getIndexSize() const { return indexSize_; }
  vqtl::Vector<ZavuvivivuMember*>& getIndexableMembers() { return indexableMembers_; }
  unsigned getNumberIndexableMembers() const { return static_cast<unsigned>(indexableMembers_.count()); }
  // Dimensions of one index group (IndexGroup).
  uint32_t getDimensionCount(unsigned group) const { return dimensionCounts_[group]; }
  bool isIndexBuilt() const { return indexBuilt_; }
  // Bits r and r + 1 for every location field with routing index r.
  std::bitset<32> getLocationMask() const { return locationMask_; }
  // The empty index every context copies; null without an index.
  HyperTree* getIndexPrototype() const { return indexPrototype_; }

  // --- identity and flags ---
  uint32_t getTypeId() const { return typeId_; }
  bool isInternal() const { return internal_; }
  bool hasBuiltInMethods() const { return builtInMethods_; }
  bool isBoxed() const { return boxed_; }
  // Field index of the extra-fields dictionary, -1 without one.
  int32_t getExtraFieldsMember() const { return extraFieldsMember_; }
  // One field index per level to the message-id field; empty without one.
  const std::vector<unsigned int>& getMessageIdPath() const { return messageIdPath_; }
  // Fields whose persisted column a schema upgrade added.
  std::set<uint32_t>& getUpgradeAddedFields() { return upgradeAddedFields_; }
  // Blocks of one slot per field, for event values whose fields live apart;
  // null until a type with fields activates.
  ObjectPool* getFieldArrayPool() const { return fieldArrayPool_; }
  // One zero slot per field (null without fields); made by activate.
  const ZavuvivivuValue* getZeroValues() const { return zeroValues_.get(); }
  // The indexes of the fields whose type is not a by-value primitive, in
  // field order; fixed by activate.
  const vqtl::Vector<unsigned int>& getReferenceFields() const { return referenceFields_; }
  // Whether every such field is a string (true without any): an event of
  // the type then reaches no graph, only reference-counted strings, and is
  // freed without a walk. Fixed by activate.
  bool objectFieldsAreStrings() const { return objectFieldsAreStrings_; }
  // Whether an event of the type has been rendered for a receiver that
  // wants text (noteSentAsText): from then on the events of the type read
  // from text keep their line (events/WireText.h), so that sending them on
  // unchanged needs no rendering. Any context may note it, parsers on any
  // thread read it.
  bool isSentAsText() const { return sentAsText_.load(std::memory_order_relaxed); }
  void noteSentAsText() { sentAsText_.store(true, std::memory_order_relaxed); }
  // The size of context's matcher for this type (0 without one), read under
  // the context's matcher lock.
  unsigned getListenerSize(Context& context);
  // The profiler's entry for events of this type (0 until the first one
  // runs); two contexts may set it at once, and then one entry of the
  // type's name wins.
  uint32_t getProfilerEntry() const { return profilerEntry_.load(std::memory_order_relaxed); }
  void setProfilerEntry(uint32_t entry) { profilerEntry_.store(entry, std::memory_order_relaxed); }

  // --- listener counts ---
  // Every registration in any context adds one, every removal takes one;
  // both return the count before the change.
  int32_t incrementListenerCount() { return listenerCount_.fetch_add(1, std::memory_order_relaxed); }
  int32_t decrementListenerCount() { return listenerCount_.fetch_sub(1, std::memory_order_relaxed); }
  int32_t getListenerCount() const { return listenerCount_.load(std::memory_order_relaxed); }
  // Compiled units holding a `completed` template on this type: changed
  // under the type's mutex, read by dispatch without it.
  void addPotentialCompletedEventTemplate();
  void removePotentialCompletedEventTemplate();
  int32_t potentialCompletedEventTemplates() const {
    return potentialCompletedTemplates_.load(std::memory_order_relaxed);
  }

  // --- class-wide state ---
  // Live event types that are not internal.
  static std::atomic<int32_t> nEventTypes;
  // Guards usedTypeIds and lowestFreeId.
  static Mutex usedTypeIdsMutex;
  static vqtl::HashSet<unsigned int> usedTypeIds;
  static uint32_t lowestFreeId;
  // Hands id back (TypeFreer's last reference): it leaves usedTypeIds and
  // becomes lowestFreeId when lower.
  static void releaseTypeId(uint32_t id);

  // The two mark functions of event values: the primitive one marks the
  // event only; the reference-visiting one also queues each reference field
  // not yet marked, the first time the event is marked in a collection.
  static ZavuvivivuObjectBase* markPrimitiveFields(ZavuvivivuType* type, ZavuvivivuValue value, GCState& state);
  static ZavuvivivuObjectBase* markReferenceFields(ZavuvivivuType* type, ZavuvivivuValue value, GCState& state);

 protected:
  // Set by the boxed primitive types.
  bool boxed_ = false;

 private:
  // Allocates the type id (lowest free) under usedTypeIdsMutex.
  static uint32_t allocateTypeId();
  // Steps 1 to 5 of construction shared by both constructors.
  void construct();
  // Numbers the indexable fields and builds the prototype (not internal).
  void buildIndexLayout();

  vqtl::Vector<ZavuvivivuMember*> indexableMembers_;
  HyperTree* indexPrototype_ = nullptr;
  ObjectPool* fieldArrayPool_ = nullptr;
  std::unique_ptr<ZavuvivivuValue[]> zeroValues_;
  MarkFunction markFunction_ = nullptr;
  vqtl::Vector<unsigned int> referenceFields_;
  bool objectFieldsAreStrings_ = false;
  std::atomic<bool> sentAsText_{false};
  vqtl::Vector<MarkFunction> referenceMarkFunctions_;
  bool internal_;
  bool builtInMethods_;
  uint32_t indexSize_ = 0;
  std::atomic<int32_t> potentialCompletedTemplates_{0};
  std::atomic<uint32_t> profilerEntry_{0};
  uint32_t typeId_ = 0;
  uint32_t dimensionCounts_[kIndexGroups] = {0, 0, 0, 0};
  bool indexBuilt_ = false;
  std::bitset<32> locationMask_;
  std::atomic<int32_t> listenerCount_{0};
  int32_t extraFieldsMember_ = -1;
  std::set<uint32_t> upgradeAddedFields_;
  std::vector<unsigned int> messageIdPath_;
  // Annotations attached so far (conformance refuses them on re-injection).
  unsigned annotationCount_ = 0;

 public:
  // --- listener registration and dispatch (ZavuvivivuEventTypeDispatch.cpp) ---
  //
  // Every context keeps, per type id, a ZavuvivivuMatch with one tree and
  // one wildcard set per pass; the accessors build it on first use. Leaves
  // register through the add operations from their context's thread: a
  // leaf with a match volume goes into the pass's tree (the handle is the
  // tree's), one without into the pass's wildcard set (the handle is the
  // leaf). A type without an index keeps every leaf in the sets. Each add
  // raises the listener count and each remove lowers it; removes answer the
  // count before the decrement. All log at DEBUG.
  //
  // Passes, on the thread running context; each answers pending (a
  // ZavuvivivuEventContinuation to resume) or done, with the event as the
  // executor whose postexecute must follow, or with none, after the pass has
  // dropped the event's executor reference:
  //  - processEvent: the matched pass; with no match, the unmatched pass.
  //    Counts the event once in the context when it finishes.
  //  - processUnmatchedEvent: the unmatched pass alone.
  //  - processCompletedEvent: the completed pass; never asks for
  //    postexecute and does not count the event.
  // A pass finds its leaves in the pass's tree (probing with the event's
  // indexed field values), wildcard set and the context's any-type set, in
  // that order; triggers all of them first; then evaluates their
  // activations, unique by (root, listener) and ordered by listener, then
  // root identity. An event holding NaN in an indexed float field (in the
  // matched pass also a decimal or location field) fires only leaves that
  // leave that field open. `logging` says that the application-events log
  // is on at DEBUG; it also asks for the postexecute step.

  // Which pass a result or continuation belongs to.
  enum ContinuationState : uint8_t { MATCHED_PASS = 0, UNMATCHED_PASS = 1, COMPLETED_PASS = 2 };

  HyperTree* getRoutingTable(Context& context);
  HyperTree* getUnmatchedTable(Context& context);
  HyperTree* getCompletedTable(Context& context);
  vqtl::HashSet<void*>& getWildcardListeners(Context& context);
  vqtl::HashSet<void*>& getUnmatchedWildcardListeners(Context& context);
  vqtl::HashSet<void*>& getCompletedWildcardListeners(Context& context);

  void* addListener(EventTemplateBaseNode* leaf, HyperVolume* volume, Context& context);
  void* addUnmatchedListener(EventTemplateBaseNode* leaf, HyperVolume* volume, Context& context);
  void* addCompletedListener(EventTemplateBaseNode* leaf, HyperVolume* volume, Context& context);
  void* addWildcardListener(EventTemplateBaseNode* leaf, Context& context);
  void* addUnmatchedWildcardListener(EventTemplateBaseNode* leaf, Context& context);
  void* addCompletedWildcardListener(EventTemplateBaseNode* leaf, Context& context);
  int32_t removeListener(HyperVolume* volume, void* handle, Context& context);
  int32_t removeUnmatchedListener(HyperVolume* volume, void* handle, Context& context);
  int32_t removeCompletedListener(HyperVolume* volume, void* handle, Context& context);
  int32_t removeWildcardListener(void* handle, Context& context);
  int32_t removeUnmatchedWildcardListener(void* handle, Context& context);
  int32_t removeCompletedWildcardListener(void* handle, Context& context);

  Result<Executor*> processEvent(ZavuvivivuEvent* event, Context& context, bool logging);
  Result<Executor*> processUnmatchedEvent(ZavuvivivuEvent* event, Context& context, bool logging);
  Result<Executor*> processCompletedEvent(ZavuvivivuEvent* event, Context& context);

  // Whether an event of this type needs its postexecute step: logging, a
  // potential completed template on the type, a loaded Java application or
  // a completed listener on the any type.
  bool postStepNeeded(bool logging) const;
  // Removes from results every leaf that constrains an indexed field in
  // which event holds NaN (swap with the last, shrinking when sparse).
  void cleanupNaNResults(ZavuvivivuEvent* event, vqtl::Vector<void*>& results);
  // The end of a matched or unmatched pass: counts the event in context,
  // then answers it when postStepNeeded(logging), else drops its reference.
  static Result<Executor*> finishPass(ZavuvivivuEvent* event, Context& context, ContinuationState pass, bool logging);
};

}  // namespace com::veloq::zavuvivivu

#endif
