// ZavuvivivuType: the one long-lived object of an ROZ type.
//
// Values are ZavuvivivuValue slots whose meaning only the type object knows.
// Generic engine code asks the type, through the virtual operations below,
// for everything it does with a value: its default, equality, hash, order,
// event-text and connectivity-data forms, parsing, indexing in event
// templates and reflection over its contents. The capability flags are plain
// fields so that hot paths test them without a virtual call.
//
// A type is a ZavuvivivuTypeDependent (a name-store node that owns members,
// routines and constants) and keeps the dependants that use it:
// registerDependency records a use and propagates this type (and the types it
// uses, with their object constants) to everything that depends on the
// dependant; deregisterDependency withdraws one and deletes a type without
// independent lifetime once nothing uses it (at once while a compilation or
// the analysis service is live, else through the name store's asynchronous
// deleter). Destroying a type deletes the dependants still listed, but for
// its own ancestors: a type that uses a child of its own (a stream query's
// hidden key type) owns it, and the child only leaves the parent's list.
//
// Contracts: the event-expression hooks of a type throw
// ZavuvivivuRuntimeException unless the type's allow queries say it supports
// the match; checkTypeComparable and the ...CheckImpl operations throw
// ZavuvivivuException ("IllegalArgumentException") for values that do not
// support the operation and leave every walk index at 0.
//
// Thread safety: types are created, registered, deregistered and deleted
// under the name store's change locks. Value operations may be called from
// any scheduler thread and never change the type object; the graph entry
// points change only the walk indexes of the value's own objects.
// parsableState is written by the name store and read without a lock.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUTYPE_H
#define VQENGINE_TYPES_ZAVUVIVIVUTYPE_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "execution/CorrObjBaseConstructorArgs.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuTypeDependent.h"
#include "runtime/ZavuvivivuValue.h"
#include "vqtl/HashSet.h"
#include "vqtl/VectorCoal.h"

namespace llvm {
class Type;
}  // namespace llvm

namespace vqtl {
template <typename T, typename Owner>
class CircularBufferPile;
}  // namespace vqtl

namespace com::veloq {
class StringBuffer;
}  // namespace com::veloq

namespace com::tarnwell::connectivity10_11_1 {
class data_t;
}  // namespace com::tarnwell::connectivity10_11_1

namespace com::veloq::zavuvivivu {

class HyperVolume;
class MThread;
class ZavuvivivuObjectBase;
class ZavuvivivuMember;
class ZavuvivivuSequence;

class ZavuvivivuType : public ZavuvivivuTypeDependent {
 public:
  using data_t = com::tarnwell::connectivity10_11_1::data_t;

  // The state of one parse of event text, handed to every parse(...,
  // StringParseArgs&) of the values read. A reader starts at *cursor,
  // advances *cursor past what it consumed (white space after the value may
  // be left), creates object values with constructorArgs and records each in
  // aliases (see addAlias). Nested values enter a NestingGuard, so that
  // deeply nested text fails with a ParseException instead of exhausting the
  // stack.
  class StringParseArgs {
   public:
    // One object value created by the parse and whether "@n" may name it.
    struct Alias {
      ZavuvivivuObjectBase* object;
      bool aliasable;
    };
    using AliasVector = vqtl::VectorCoal<Alias>;

    // How deep values may nest in one parse (events in events, containers
    // in containers).
    static constexpr unsigned kMaxNesting = 1000;

    StringParseArgs(const char** cursor, const CorrObjBaseConstructorArgs& constructorArgs, AliasVector* aliases,
                    NameStoreReadLock* lock)
        : cursor(cursor), constructorArgs(constructorArgs), aliases(aliases), lock(lock) {}

    // Appends a new object value to aliases (when there is an alias list),
    // aliasable when aliasesAllowed is set.
    void addAlias(ZavuvivivuObjectBase* object) {
      if (aliases != nullptr) aliases->add(Alias{object, aliasesAllowed});
    }

    // One level of nesting for the guard's lifetime; throws
    // ZavuvivivuException ("ParseException") past kMaxNesting levels.
    class NestingGuard {
     public:
      explicit NestingGuard(StringParseArgs& args);
      ~NestingGuard() { --args_.depth; }
      NestingGuard(const NestingGuard&) = delete;
      NestingGuard& operator=(const NestingGuard&) = delete;

     private:
      StringParseArgs& args_;
    };

    // The caller's text pointer.
    const char** cursor;
    CorrObjBaseConstructorArgs constructorArgs;
    // Every object value created by this parse, in creation order; may be
    // null when the caller keeps no aliases.
    AliasVector* aliases;
    // The name-store read locker under which type names are looked up; may
    // be null when the text names no types.
    NameStoreReadLock* lock;
    // Whether "@n" may appear here (cleared inside dictionary keys).
    bool aliasesAllowed = true;
    // The nesting depth at the cursor.
    unsigned depth = 0;
    // Strings are given as borrowed texts that point into the values.
    bool borrowStrings = false;
  };

  // The state of one conversion from connectivity data.
  class DataParseArgs {
   public:
    DataParseArgs(const data_t& datum, const CorrObjBaseConstructorArgs& args, bool emptyIsDefault)
        : datum(datum), args(args), emptyIsDefault(emptyIsDefault) {}
    const data_t& datum;
    const CorrObjBaseConstructorArgs& args;
    // An empty datum stands for the type's default value.
    bool emptyIsDefault;
    // Strings accept empty, list and map data, as the text of their value.
    bool coerceToString = false;
    // How deep the datum lies in the containers being read; a container
    // refuses to read past StringParseArgs::kMaxNesting levels.
    unsigned depth = 0;
    // The conversion runs inside the engine (not for a plug-in): an any
    // reads a custom value as the empty any instead of failing.
    bool withinEngine = false;
    // --- channel values (ZavuvivivuChannelType.cpp) ---
    // Channels may arrive as maps ({"channel": ...}, {"context": ...}) as
    // well as plain names.
    bool structuredForms = false;
    // --- events from connectivity maps (events/ZavuvivivuEventFactory.cpp) ---
    // Map entries that no event field uses fill the event type's
    // extra-fields dictionary; entries that fields use are erased from the
    // incoming map.
    bool extraFields = false;
    // The message id from the message's metadata (null for none), the
    // field path to the field it fills (one field index per event level,
    // null for none) and the level of that path the datum stands at. Only
    // the event factories read them; nested() passes them on (an optional
    // on the path hands them to its event), and the event factory clears
    // them for every field that is not on the path.
    const data_t* messageId = nullptr;
    const std::vector<unsigned int>* messageIdPath = nullptr;
    unsigned messageIdPosition = 0;
    // --- chunk values (plugins/ZavuvivivuChunkType.cpp) ---
    // The plug-in whose method result is read: its plug-in type and its
    // instance own the chunks the result holds. Null everywhere else, where
    // no custom value may become a chunk.
    ZavuvivivuType* pluginType = nullptr;
    void* pluginInstance = nullptr;

    // A container calls this before reading the values it holds: throws
    // ZavuvivivuException ("ParseException") when they would lie deeper
    // than StringParseArgs::kMaxNesting levels.
    void checkNesting() const;
    // The arguments for a value the datum holds: the same options, one
    // level deeper.
    DataParseArgs nested(const data_t& inner) const;
  };

  // The options of one conversion to connectivity data.
  class DataSerialiseArgs {
   public:
    // An event with an extra-fields dictionary writes the dictionary's
    // entries as entries of its own map, not the dictionary as one field.
    bool extraFields = false;
    // Nesting depth: every container adds 1 for the values it contains.
    unsigned depth = 0;
    // Strings are given as borrowed texts that point into the values.
    bool borrowStrings = false;
    // Events are written as maps named by their type, so that a reader of
    // any values finds the type again.
    bool typeTagged = false;
    // --- channel and context values (ZavuvivivuChannelType.cpp) ---
    // Contexts and channels are written as maps rather than as plain ids
    // and names.
    bool structuredForms = false;
    // --- context values (ZavuvivivuContextType.cpp) ---
    // Values that mean nothing outside the engine (contexts) are written as
    // a fixed text standing in for them; set for events that go out to
    // connectivity chains and to C++ plug-in event handlers.
    bool placeholderForms = false;
    // --- chunk values (plugins/ZavuvivivuChunkType.cpp) ---
    // The plug-in instance the values go to: a chunk is written only for
    // the instance that owns it.
    const void* pluginInstance = nullptr;
  };

  // The ordering functor of the generic sort over values of one type.
  class ZavuvivivuTypeUtil {
   public:
    explicit ZavuvivivuTypeUtil(ZavuvivivuType* type) : type_(type) {}
    // checkTypeComparable on both (types with references), then compareImpl.
    int compare(ZavuvivivuValue a, ZavuvivivuValue b) const;
    bool less(ZavuvivivuValue a, ZavuvivivuValue b) const { return compare(a, b) < 0; }

   private:
    ZavuvivivuType* type_;
  };

  // The ordering functor of the specialised sorts of integer, float and
  // decimal elements: compares the native values that Getter reads from the
  // slots, without a virtual call (ZavuvivivuTypeSort.cpp).
  template <typename Getter>
  class ZavuvivivuPrimitiveTypeUtil;

  // Creates the name-store node under parent with the default flags;
  // activateNow runs activate() at once (a throwing activate() leaves no
  // half-built type behind).
  ZavuvivivuType(const char* name, NamedParent* parent, bool activateNow);
  // Deletes the dependants still listed (see deregisterDependency), except
  // an ancestor of this type, which is only deregistered.
  ~ZavuvivivuType() override;

  // Marks this type dead, then its dependants; without force, refuses
  // (IllegalStateException "<type> depends on <root>") when this type has an
  // independent lifetime outside root.
  void markDead(bool force, vqtl::Vector<NamedObject*>& dead, NamedObject* root) override;

  // --- virtual operations, in slot order after ZavuvivivuTypeDependent's ---
  virtual llvm::Type* getLLVMType() = 0;
  virtual void initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs& args) = 0;
  virtual bool equalImpl(ZavuvivivuValue a, ZavuvivivuValue b) = 0;
  virtual uint64_t hashImpl(ZavuvivivuValue v) = 0;
  virtual int compareImpl(ZavuvivivuValue a, ZavuvivivuValue b) = 0;
  virtual bool isIndexable(ZavuvivivuMember* member);
  virtual void toString(ZavuvivivuValue v, StringBuffer& out, bool full, unsigned* backRefCounter) = 0;
  virtual data_t toData(ZavuvivivuValue v, unsigned* backRefCounter, const DataSerialiseArgs& args) = 0;
  virtual void parse(ZavuvivivuValue& out, StringParseArgs& args) = 0;
  virtual void parse(ZavuvivivuValue& out, DataParseArgs& args) = 0;
  virtual bool allowExactMatch();
  virtual bool allowOrderingMatch();
  virtual bool allowRangeMatch();
  // Also enters an incoming event's own field value into an inverted
  // volume; returns true when that value is a NaN (entered as a
  // placeholder: see hasNaNInIndex).
  virtual bool singleValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v);
  virtual void lessThanEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v);
  virtual void lessThanEqualEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v);
  virtual void greaterThanEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v);
  virtual void greaterThanEqualEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v);
  virtual void rangedValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue low, ZavuvivivuValue high,
                                       bool lowInclusive, bool highInclusive);
  virtual void lhsRangedValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v);
  virtual void rhsRangedValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v);
  virtual void lhsExclusiveRangedValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v);
  virtual void rhsExclusiveRangedValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v);
  virtual void wildcardEventExpImpl(HyperVolume& hv, unsigned field);
  virtual bool hasNaNInIndex(ZavuvivivuValue v);
  virtual ZavuvivivuType* getSequenceType() const;
  virtual void setEntry(const ZavuvivivuValue& obj, const ZavuvivivuValue& key, const ZavuvivivuValue& value,
                        const CorrObjBaseConstructorArgs& args);
  virtual ZavuvivivuValue getEntry(const ZavuvivivuValue& obj, const ZavuvivivuValue& key,
                                   const CorrObjBaseConstructorArgs& args);
  virtual void setField(const ZavuvivivuValue& obj, const ZavuvivivuValue& name, const ZavuvivivuValue& value,
                        const CorrObjBaseConstructorArgs& args);
  virtual void getEntries(const ZavuvivivuValue& obj, ZavuvivivuSequence* out, const CorrObjBaseConstructorArgs& args);
  virtual void getKeys(const ZavuvivivuValue& obj, ZavuvivivuSequence* out, const CorrObjBaseConstructorArgs& args);
  virtual void getTypes(const ZavuvivivuValue& obj, ZavuvivivuSequence* out, const CorrObjBaseConstructorArgs& args);
  virtual void getFieldNames(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                             const CorrObjBaseConstructorArgs& args);
  virtual void getFieldTypes(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                             const CorrObjBaseConstructorArgs& args);
  virtual void getFieldValues(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                              const CorrObjBaseConstructorArgs& args);
  virtual bool supportsGetEntries();
  // False for types that exist only because something uses them; such a
  // type is deleted when its last dependant goes.
  virtual bool hasIndependentLifetime();
  // Whether a recovered reference to object (null: to no object) may fill
  // a slot of this type; a row that answers false is damaged. The base
  // admits any; a type whose values are its own objects, never empty,
  // admits only those.
  virtual bool admitsRecovered(ZavuvivivuObjectBase* object);
  // Whether object is a value of exactly this type (null is not): what a
  // type whose values are its own objects admits.
  bool isOwnValue(const ZavuvivivuObjectBase* object) const;

  // --- dependencies ---
  void registerDependency(ZavuvivivuTypeDependent* dep);
  void deregisterDependency(ZavuvivivuTypeDependent* dep);
  void registerDependencyTransitive(ZavuvivivuTypeDependent* dep, vqtl::HashSet<ZavuvivivuTypeDependent*>& visited);
  vqtl::HashSet<ZavuvivivuTypeDependent*>& getDependents() { return dependents; }

  // --- sorting ---
  // Sorts the first count elements of a sequence's ring (count <= its size)
  // in place into ascending order of this type's ordering, by a fixed heap
  // sort (not stable). Integer, float and decimal elements compare natively;
  // every other type through typeUtil. A NaN float or decimal raises
  // MethodRuntimeError ("Illegal use of NaN as all or part of an ordered
  // key", "ArithmeticException"); a value that does not support comparisons
  // raises ZavuvivivuException ("IllegalArgumentException"); either way the
  // ring still holds exactly its elements, in an unspecified order. Fewer
  // than two elements are never compared.
  void sort(vqtl::CircularBufferPile<ZavuvivivuValue, ZavuvivivuSequence>& elements, uint64_t count);

  // --- comparability ---
  // The operation words of the comparability messages.
  static constexpr const char* kComparisons = "comparisons";
  static constexpr const char* kEqualityComparisons = "equality comparisons";
  static constexpr const char* kHashOperations = "hash operations";
  // Throws unless the object value v (null passes) supports operation.
  static void checkTypeComparable(ZavuvivivuValue v, const char* operation);
  bool equalCheckImpl(ZavuvivivuValue a, ZavuvivivuValue b);
  uint64_t hashCheckImpl(ZavuvivivuValue v);
  int compareCheckImpl(ZavuvivivuValue a, ZavuvivivuValue b);

  // --- whole values ---
  // Text and data forms of a value and everything it reaches; an object met
  // twice is written as a back reference. Walk indexes are 0 afterwards,
  // also when the conversion throws.
  void toStringGraph(ZavuvivivuValue v, StringBuffer& out, bool full);
  data_t toDataGraph(ZavuvivivuValue v, const DataSerialiseArgs& args);
  // The value itself when null or immutable, else a deep copy for owner.
  ZavuvivivuValue copyGraphInstance(ZavuvivivuValue v, MThread* owner);

  // True unless the type is string or primitive.
  bool isPersistentReference() const;

  // The shape of the type for error messages: its full name and, when it
  // has members, "(" their shapes separated by "," ")", e.g.
  // E(integer,string,F(float)). A type met again inside itself is written
  // by name only.
  std::string getExpectedFormat();

  // Whether a value holding values of type held references further objects
  // (what its hasReferences says): held values are objects that two places
  // may share (mutable and not primitive), or reference objects themselves.
  static bool referencesThrough(const ZavuvivivuType* held);

  // --- capability flags and index data ---
  bool isPrimitive = false;
  bool isMutable = true;
  bool isComparable = false;
  bool isParsable = false;
  bool isSendable = false;
  bool isRoutable = false;
  bool hasReferences = false;
  bool mayContainAny = false;
  bool perContextConstants = true;
  bool isValueType = true;
  // Set by the event types (events/ZavuvivivuEventType): their values are
  // events, whose fields are the type's members in slots (FieldSlots.h).
  bool isEventType = false;
  uint32_t parsableState = 1;
  uint32_t indexDimensions = 0;
  uint32_t indexKind = 10;

  // Every type, monitor or other dependant that uses this type (not owned).
  vqtl::HashSet<ZavuvivivuTypeDependent*> dependents;
  ZavuvivivuTypeUtil typeUtil;
  // The result record of a name-store deletion of this type in progress.
  std::shared_ptr<NameStore::DeleteResult> deleteResult;

  // Engine start, once, after static initialisation and before any ROZ is
  // injected: registers the built-in methods of the built-in types, in
  // their order, then makes the built-in annotation types in
  // "com.veloq.queries", "com.veloq.epl" and "com.tarnwell.connectivity";
  // first logs what static initialisation could not report. Takes no lock:
  // nothing else uses the name store yet. This and the next:
  // events/ZavuvivivuTypeInitialiseTypes.cpp.
  static void initialiseTypes();
  // Whether initialiseTypes has run in this process.
  static bool typesInitialised();

  // The sum of every dependant's completed any-event listeners: changed by
  // the compiler's registrations, read by every context's dispatch.
  static std::atomic<int32_t> totalCompletedAnyListeners;

  // The built-in type objects, null until the built-in registry makes them.
  static ZavuvivivuType* integerType;
  static ZavuvivivuType* stringType;
  static ZavuvivivuType* floatType;
  static ZavuvivivuType* decimalType;
  static ZavuvivivuType* boolType;
  static ZavuvivivuType* anyType;
  static ZavuvivivuType* dummyType;
  // The receiver's stand-in in the shared signatures of event types'
  // built-in methods (types/ZavuvivivuReceiverType.h).
  static ZavuvivivuType* receiverType;
  // location, the rectangle type (an event type of four floats;
  // events/ZavuvivivuLocationType.cpp).
  static ZavuvivivuType* locationType;
  // chunk, opaque plug-in data; made by the plug-in host
  // (plugins/ZavuvivivuChunkType.cpp), null in a build without it.
  static ZavuvivivuType* chunkType;
  // listener, the handles of `on` statements and stream listeners.
  static ZavuvivivuType* listenerType;
  // com.veloq.exceptions.StackTraceElement, one frame of an exception's
  // stack trace.
  static ZavuvivivuType* stackTraceElementType;
  // --- context and channel values (ZavuvivivuContextType.cpp, ZavuvivivuChannelType.cpp) ---
  // context, the value naming an engine context; com.veloq.Channel, a
  // channel name or a context that events are sent to.
  static ZavuvivivuType* contextType;
  static ZavuvivivuType* channelType;
  // --- the monitor type (ZavuvivivuMonitorType.cpp) ---
  // monitor: "subscribe", "unsubscribe" and the ondie reasons.
  static ZavuvivivuType* monitorType;
  // --- the exception type (ZavuvivivuEPLExceptionType.cpp) ---
  // com.veloq.exceptions.Exception, the values ROZ raises and catches.
  static ZavuvivivuType* exceptionType;
  // The boxed event types "..Integer", "..Decimal", "..Float", "..Boolean"
  // that hold a primitive value in an any.
  static ZavuvivivuType* boxedIntegerType;
  static ZavuvivivuType* boxedDecimalType;
  static ZavuvivivuType* boxedFloatType;
  static ZavuvivivuType* boxedBooleanType;
  // --- the record type of `any` templates (events/ZavuvivivuDummyAnyListenerType) ---
  // "::dummyAnyListener::": fields "typeName" and "values".
  static ZavuvivivuType* dummyAnyListenerType;
  // The built-in sequence types (sequence<integer>, ...), made with the
  // built-in types; null until made (or while their element type is
  // missing).
  static ZavuvivivuType* seqIntegerType;
  static ZavuvivivuType* seqFloatType;
  static ZavuvivivuType* seqDecimalType;
  static ZavuvivivuType* seqStringType;
  static ZavuvivivuType* seqAnyType;
  static ZavuvivivuType* seqContextType;
  static ZavuvivivuType* seqStackTraceElementType;
  // The built-in dictionary types dictionary<string,string>,
  // dictionary<any,any> and dictionary<string,any>; null until made.
  static ZavuvivivuType* dictStringStringType;
  static ZavuvivivuType* dictAnyAnyType;
  static ZavuvivivuType* dictStringAnyType;
};

}  // namespace com::veloq::zavuvivivu

#endif
