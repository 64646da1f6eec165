// ZavuvivivuTypeDependent: the base of everything that owns compiled ROZ
// code: type objects, monitors and Java applications.
//
// It is a node of the name tree (a NamedParent: nested types are its
// children) and holds the tables that the compiler fills and generated code
// reads by small integer index: fields (members), constants (values, routines
// and imported plug-ins; equal constants share a slot through
// ConstantTypeUtil), routines by name for overload choice, actions and
// built-in methods, peer routines and peer types, compiled event expressions
// and annotations, and owns the table of its stream-query and
// stream-listener definitions, which the definitions layer makes and fills
// (StreamDefinitions; definitions/StreamDefinitionTable.h). It also keeps
// the sets of types it uses (filled by ZavuvivivuType::registerDependency),
// its node of the per-package ROZ logger tree, and its activation: dependants
// created before what they need is ready wait on it and are activated with
// it.
//
// Contracts: the by-index getters for constants, routines, methods and
// event expressions trust their index (callers only pass indexes this
// dependant gave out); getMember and getMemberType return null for an index
// beyond the members. Name clashes of members and named
// constants throw CompilerException ("\"x\" already defined").
//
// Thread safety: tables are filled by the compiler under the name store's
// change locks and read afterwards without locks; only completedEventTypes
// (compiler), completedAnyListeners and
// ZavuvivivuType::totalCompletedAnyListeners (atomic) and the used types'
// object constants change while the dependant is in use. Those grow when a
// later injection gives a type the dependant uses another one, while
// context threads spawning its instances mark them (markConstants): they
// are a PublishedList, which each marking reads without a lock as far as
// it was filled when the marking began. The logging operations take the logger tree node's
// own locks. Per-context constant copies are freed on each context's thread
// through a ConstantTableDeleter.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUTYPEDEPENDENT_H
#define VQENGINE_TYPES_ZAVUVIVIVUTYPEDEPENDENT_H

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "execution/Continuation.h"
#include "platform/IntrusivePtr.h"
#include "runtime/ZavuvivivuValue.h"
#include "types/CodeSource.h"
#include "types/ConstantTypeUtil.h"
#include "types/EventExpressionInfo.h"
#include "types/NamedObject.h"
#include "vqtl/HashMap.h"
#include "vqtl/HashSet.h"
#include "vqtl/List.h"
#include "vqtl/PublishedList.h"
#include "vqtl/Vector.h"

namespace com::veloq {
class LLVMModule;
}

namespace com::veloq::logging {
class LoggingService;
class LogfileName;
class TreeLoggingService;
}  // namespace com::veloq::logging

namespace com::veloq::zavuvivivu {

class Context;
class EPLAnnotation;
class MThread;
class MThreadRecoverer;
class ZavuvivivuAction;
class ZavuvivivuEvent;
class ZavuvivivuEventType;
class ZavuvivivuMember;
class ZavuvivivuMethod;
class ZavuvivivuRoutine;
class ZavuvivivuType;

class ZavuvivivuTypeDependent : public NamedParent {
 public:
  using ConstantTypeUtil = com::veloq::zavuvivivu::ConstantTypeUtil;
  using ConstantKey = ConstantTypeUtil::Key;
  // (type id, constant index) of an object constant of a used type.
  using UsedTypeConstant = std::pair<std::pair<uint32_t, uint32_t>, ZavuvivivuValue>;
  // The routines of one name after its first, in the order added. Most
  // names have one routine, which the routine lookup holds itself.
  using Overloads = std::vector<ZavuvivivuRoutine*>;
  using LogSetting = std::tuple<std::string, std::string, int>;

  // Why a dependant cannot persist: the chain from the dependant asked down
  // to what cannot persist (ZavuvivivuTypeDependentPersistence.cpp).
  struct makePersistableError {
    // Whether this error is the one to report rather than other: the
    // shorter chain, then the strictly shorter full name of the first
    // element.
    bool betterThan(const makePersistableError& other) const;
    // "Illegal to persist <first> as it uses <second> -> <third> ...".
    std::string toString() const;

    uint64_t count = 0;
    vqtl::List<ZavuvivivuTypeDependent*> chain;
  };

  // What the dependant needs of its stream-query and stream-listener
  // definitions, which the definitions layer keeps for it: the one
  // implementation is esq::StreamDefinitionTable, made on the first
  // registration.
  class StreamDefinitions {
   public:
    virtual ~StreamDefinitions();
    // Has the store drop what every definition persisted.
    virtual void deletePersistData() = 0;
    // Recreates what the definitions of owner's recovered monitor
    // instances persisted: queries first, then listeners.
    virtual void recover(MThreadRecoverer& recoverer, ZavuvivivuTypeDependent& owner) = 0;
  };

  // Every table empty, inactive, logging to the root of the ROZ logger tree.
  ZavuvivivuTypeDependent(const char* name, NamedParent* parent);
  // Placed by qualified name (parent name spaces made as needed).
  explicit ZavuvivivuTypeDependent(const char* qualifiedName);
  ~ZavuvivivuTypeDependent() override;

  // --- virtual operations, in slot order after NamedParent's ---
  virtual void activate();
  // Gives back what the growth of the dependant's small lookups (members,
  // routines, constants, dependencies, used types; a few dozen entries at
  // most) made room for beyond twice their entries: what a declared type
  // whose lookups are complete calls before anyone else can see it, as a
  // dozen built-in methods otherwise leave each lookup four times their
  // size. Larger lookups keep their growth, which keeps their probes short.
  void compactLookups();
  virtual logging::TreeLoggingService* getLogger();
  virtual void recoverObjectsImpl(MThreadRecoverer& recoverer);
  virtual void recoverPhase2(MThreadRecoverer& recoverer);
  virtual void recoverPhase3(MThreadRecoverer& recoverer);
  virtual void initPersistenceSchema();
  // Empty when this dependant and everything it uses can persist (the
  // types it depends on are asked highest id first; the best error wins,
  // with this dependant put at the front of its chain). Runs under the name
  // store's locks and uses the visit marks of the objects it walks.
  virtual std::optional<makePersistableError> makePersistable();
  virtual bool isPersistent() const;
  // Throws std::runtime_error "Multiple <name> annotations are not
  // permitted" for a second annotation of one annotation type.
  virtual void addAnnotation(const std::shared_ptr<EPLAnnotation>& annotation);

  // Withdraws the completed-event registrations, then marks as a NamedParent.
  void markDead(bool force, vqtl::Vector<NamedObject*>& dead, NamedObject* root) override;

  // --- identity ---
  std::string getFilename() const;
  std::string getFilenameOrName() const;
  void setSource(CodeSource* source);
  CodeSource* getSource() const { return source_.get(); }
  NamedObject* getInternalType(const std::string& name);
  bool isActive() const { return active_; }
  // Activates this dependant's waiter when it activates.
  void addWaitingDependant(ZavuvivivuTypeDependent* waiter) { seldom().waitingDependants.add(waiter); }

  // --- members ---
  void addMember(ZavuvivivuMember* member);
  void addToMemberLookup(ZavuvivivuMember* member, int line, bool deleteOnClash);
  ZavuvivivuMember* getMember(unsigned index) const;
  ZavuvivivuType* getMemberType(unsigned index) const;
  ZavuvivivuMember* getMember(const char* name);
  ZavuvivivuMember* getMember(const std::string& name) { return getMember(name.c_str()); }
  ZavuvivivuType* getMemberType(const char* name);
  ZavuvivivuType* getMemberType(const std::string& name) { return getMemberType(name.c_str()); }
  unsigned numMembers() const { return static_cast<unsigned>(members_.count()); }
  // The names of the member table: fields, named constants, imports and
  // actions together.
  unsigned numMemberNames() const { return static_cast<unsigned>(memberLookup_.size()); }

  // --- routines ---
  void addRoutine(ZavuvivivuRoutine* routine);
  // False (and nothing added) when a member already has the action's name.
  bool addAction(ZavuvivivuAction* action);
  void addMethod(ZavuvivivuMethod* method);
  ZavuvivivuRoutine* getRoutine(const char* name);
  ZavuvivivuRoutine* getRoutine(const std::string& name) { return getRoutine(name.c_str()); }
  ZavuvivivuRoutine* getUniqueRoutine(const std::string& name);
  bool hasRoutineByName(const char* name);
  // The first routine whose parameter types are these very type objects.
  ZavuvivivuRoutine* getRoutine(const char* name, const vqtl::Vector<ZavuvivivuType*>& argTypes);
  ZavuvivivuRoutine* getRoutine(const std::string& name, const vqtl::Vector<ZavuvivivuType*>& argTypes) {
    return getRoutine(name.c_str(), argTypes);
  }
  // Every routine of that name, in the order they were added.
  Overloads getRoutines(const char* name);
  ZavuvivivuAction* getAction(const char* name);
  ZavuvivivuAction* getAction(const std::string& name) { return getAction(name.c_str()); }
  ZavuvivivuAction* getAction(unsigned index) const;
  ZavuvivivuMethod* getMethod(unsigned index) const { return methods_[index]; }
  unsigned numActions() const { return static_cast<unsigned>(actions_.count()); }
  // --- stack-usage analysis (interpreter/StackUsage.cpp) ---
  // The i-th action in the order the actions were added (getAction(unsigned)
  // takes a constant-table index instead).
  ZavuvivivuAction* getActionInOrder(unsigned i) const { return actions_[i]; }
  unsigned numMethods() const { return static_cast<unsigned>(methods_.count()); }
  void setRoutineIds();

  // --- constants ---
  static constexpr unsigned kAppend = 0xFFFFFFFFu;
  // Makes routine the constant at index (kAppend: a new last slot).
  void addConstant(ZavuvivivuRoutine* routine, unsigned index);
  // A constant of type; an equal one is shared. name may be null.
  ZavuvivivuMember* addConstant(ZavuvivivuValue value, ZavuvivivuType* type, const char* name);
  ZavuvivivuValue getConstant(unsigned index, Context* ctx) const;
  // The constant as ctx sees it: its own copy, or the shared value where it
  // keeps none (what native code reads; getConstant with a context).
  ZavuvivivuValue getContextConstant(unsigned index, Context* ctx) const;
  // getConstant(index, ctx) for running code: a primitive constant (every
  // context shares it) is read straight from the table without a call.
  ZavuvivivuValue loadConstant(unsigned index, Context* ctx) const {
    if (__builtin_expect(constantPrimitive_[index] != 0, 1)) return constantValues_[index];
    return getConstant(index, ctx);
  }
  ZavuvivivuMember* getConstantMember(unsigned index) const { return constantMembers_[index]; }
  unsigned numConstants() const { return static_cast<unsigned>(constantValues_.count()); }
  unsigned numUserConstants() const;
  unsigned numImports() const;
  // Sets the walk index of ctx's copy of every object constant reachable
  // from here; a constant that ctx shares with every context is left alone
  // (without a context, the shared constants are marked).
  void markConstants(unsigned mark, Context* ctx, bool ownOnly);

  // --- peers ---
  unsigned addPeerRoutine(ZavuvivivuRoutine* routine);
  unsigned addPeerType(ZavuvivivuType* type);
  ZavuvivivuRoutine* getPeerRoutine(unsigned index) const { return seldomMade()->peerRoutines[index]; }
  ZavuvivivuType* getPeerType(unsigned index) const { return seldomMade()->peerTypes[index]; }

  // --- native code ---
  // Compiles the type's native module once every action has its code; the
  // code generator calls it once per declaration. Does nothing while native
  // code is disabled or when the type has no native module.
  void buildLLVM();

  // --- event expressions and stream definitions (the registration and
  // trigger in events/ZavuvivivuTypeDependentEventExpressions.cpp) ---
  EventExpressionInfo& getEventExpressionInfo(unsigned i) { return seldomMade()->eventExpressions[i]; }
  // Registers a copy of info (after info.init()) and returns its index.
  // For a persistent owner while persistence is enabled, first opens the
  // definition's ":Listeners" and ":SubListeners" tables (kept in info and
  // the copy); a failure to open them passes on and registers nothing.
  unsigned addEventExpression(EventExpressionInfo& info);
  // What trigger gives: the result of MThread::run, whose flag tells
  // whether the monitor instance is still alive.
  using TriggerResult = Result<bool>;
  // Fires a listener of definition index on mthread: the captured arguments
  // are copied, each matched event goes to its parameter or monitor
  // variable (its entry in events becomes null; positions without a target
  // keep theirs), then the listener action runs (an exception of the action
  // ends the instance, MThread::run). An exception escaping the
  // coassignment is logged and ends the process with exit status 1.
  TriggerResult trigger(unsigned index, MThread* mthread, vqtl::Vector<ZavuvivivuEvent*>& events,
                        ZavuvivivuValue* captured, Context& context);
  unsigned numEventExpressions() const {
    const Seldom* parts = seldomMade();
    return parts == nullptr ? 0 : static_cast<unsigned>(parts->eventExpressions.size());
  }
  // Null until the first stream definition is registered.
  StreamDefinitions* getStreamDefinitions() const { return streamDefinitions_.get(); }
  // Takes ownership; given once, by the definitions layer.
  void setStreamDefinitions(std::unique_ptr<StreamDefinitions> definitions) {
    streamDefinitions_ = std::move(definitions);
  }

  // --- completed-event templates
  // (events/ZavuvivivuTypeDependentEventExpressions.cpp) ---
  void addCompletedEventTemplate(ZavuvivivuEventType* eventType);
  void addCompletedAnyEventTemplate();
  void deregisterCompletedTypes();
  uint32_t getCompletedAnyListeners() const { return completedAnyListeners_.load(); }

  // --- annotations and native code ---
  EPLAnnotation* getAnnotation(const std::string& annotationTypeName) const;
  // Every annotation, keyed by its annotation type's full name.
  const std::map<std::string, std::shared_ptr<EPLAnnotation>>& getAnnotations() const;
  // Takes ownership of module.
  void setLLVMModule(LLVMModule* module);
  LLVMModule* getLLVMModule() const { return llvmModule_; }

  // Opens the persistence tables of every type in usedTypes
  // (initPersistenceSchema).
  void initPersistenceOnDependents();

  // --- dependency sets (maintained by ZavuvivivuType::registerDependency) ---
  vqtl::HashSet<ZavuvivivuType*>& dependencies() { return dependencies_; }
  vqtl::HashSet<ZavuvivivuType*>& usedTypes() { return usedTypes_; }
  const vqtl::PublishedList<UsedTypeConstant>& usedTypeConstants() { return seldom().usedTypeConstants; }

  // --- the ROZ logger tree ---
  static logging::TreeLoggingService& codeLoggerTop();
  void initHierarchicalLogging();
  static void configureTreeLogging(logging::LoggingService* engineService, logging::LoggingService* rozService);
  static void setLogLevel(int level, const std::string& name);
  static void unsetLogLevel(const std::string& name);
  static int getLogLevel(const std::string& name);
  static void setLogFile(const logging::LogfileName& file, const std::string& name);
  static void unsetLogFile(const std::string& name);
  static std::string getLogFile(const std::string& name);
  // Appends one (package, log file, level) per package logger with a file or
  // level of its own, named as ROZ names packages: the root package is the
  // empty name. The tree's top node (the engine's own default) is not a
  // package and is left out.
  static void getLogSettings(std::vector<LogSetting>& out);

 protected:
  // Owned by the tree of codeLoggerTop; never null.
  logging::TreeLoggingService* logger_;

 private:
  friend class ZavuvivivuType;
  // Adds type to usedTypes; when it is new there, appends its object
  // constants to usedTypeConstants.
  void addUsedType(ZavuvivivuType* type);
  // The object of a constant slot: the context's copy or the shared value.
  ZavuvivivuValue objectConstant(uint32_t ownerId, unsigned index, ZavuvivivuValue shared, ZavuvivivuType* type,
                                 Context* ctx) const;
  void destroyConstants();
  // Deletes the node trees of the registered definitions that own theirs
  // (events/ZavuvivivuTypeDependentEventExpressions.cpp).
  void deleteEventExpressionRoots();

  // The tables most dependants leave empty (an event type and the action
  // types of its routines all of them), kept out of the object so that
  // these, made by the thousand, take a smaller allocator class. Made on
  // first use by the compiling thread, under the name store's change
  // locks, and published with release order: a thread that reads them (a
  // trigger, the recovery) finds them made or, when nothing was ever added,
  // not at all. The one table that grows while other threads read it,
  // usedTypeConstants, publishes each entry as it is added.
  struct Seldom {
    std::map<std::string, std::shared_ptr<EPLAnnotation>> annotations;
    // The later routines of the names that have more than one.
    vqtl::HashMap<Overloads*, const char*> overloads;
    vqtl::Vector<ZavuvivivuRoutine*> peerRoutines;
    vqtl::Vector<ZavuvivivuType*> peerTypes;
    // Each peer's index in its table, so that a unit naming many peers adds
    // each in constant time.
    vqtl::HashMap<unsigned, ZavuvivivuRoutine*> peerRoutineIndex;
    vqtl::HashMap<unsigned, ZavuvivivuType*> peerTypeIndex;
    // A standard vector: it grows from one entry, where the library's
    // starts at 32 (18 kB for a monitor's one listener).
    std::vector<EventExpressionInfo> eventExpressions;
    vqtl::HashSet<ZavuvivivuEventType*> completedEventTypes;
    vqtl::Vector<ZavuvivivuTypeDependent*> waitingDependants;
    // The object constants of the used types (a type's own routines are
    // among its constants, so a monitor's hold those of the types it uses).
    // Appended by the compiler while spawning threads read it.
    vqtl::PublishedList<UsedTypeConstant> usedTypeConstants;
  };
  // The tables, made when there are none yet (the compiling thread).
  Seldom& seldom();
  // The tables, or null when nothing was ever added to them.
  const Seldom* seldomMade() const { return seldom_.load(std::memory_order_acquire); }
  Seldom* seldomMade() { return seldom_.load(std::memory_order_acquire); }

  vqtl::Vector<ZavuvivivuMember*> members_;
  vqtl::HashSet<ZavuvivivuType*> dependencies_;
  vqtl::HashSet<ZavuvivivuType*> usedTypes_;
  vqtl::HashMap<ZavuvivivuMember*, const char*> memberLookup_;
  // Each name's first routine (the later ones are in Seldom::overloads).
  vqtl::HashMap<ZavuvivivuRoutine*, const char*> routineLookup_;
  vqtl::Vector<ZavuvivivuAction*> actions_;
  vqtl::Vector<ZavuvivivuMethod*> methods_;
  vqtl::Vector<ZavuvivivuValue> constantValues_;
  vqtl::Vector<ZavuvivivuMember*> constantMembers_;
  // 1 where the slot's member is of a primitive type, beside each slot.
  vqtl::Vector<uint8_t> constantPrimitive_;
  vqtl::HashMap<unsigned, ConstantKey, ConstantTypeUtil> constantLookup_;
  IntrusivePtr<CodeSource> source_;
  std::unique_ptr<StreamDefinitions> streamDefinitions_;
  bool active_ = false;
  LLVMModule* llvmModule_ = nullptr;
  std::atomic<uint32_t> completedAnyListeners_{0};
  // Owned; deleted with the dependant.
  std::atomic<Seldom*> seldom_{nullptr};
};

// Column names of listener tables: "<n>:a", "<n>:a.b", "<n>:a.b.c".
std::string composeName(const char* a, unsigned n);
std::string composeName(const char* a, const char* b, unsigned n);
std::string composeName(const char* a, const char* b, const char* c, unsigned n);

}  // namespace com::veloq::zavuvivivu

#endif
