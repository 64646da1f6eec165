// ZavuvivivuDynamicCallableType: the action type of one signature (return
// type, parameter types): the type of routines, closures and action-typed
// variables.
//
// There is one action type per signature; getType finds or makes it and
// records its user. Signatures compare by the identity of their type
// objects. Action values cannot be parsed, compared for equality or set
// through reflection; they print as their routine's qualified name ("new "
// and the type name when empty) and become "This was an action" in
// connectivity data. Action types exist only because something uses them.
//
// The class also opens the persisted tables of action values: ":routines"
// (one row per routine an ROZ program can name) and ":closures" (persistent
// closures), and recovers both.
//
// Thread safety: the map of types by signature has its own reader/writer
// lock: getType may run on scheduler threads (reflection, generic forms of
// closures) while a compilation adds types. Types are created and destroyed
// under the name store's change locks; a type object never changes after
// construction. The tables are used through the persistence store's locking.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUDYNAMICCALLABLETYPE_H
#define VQENGINE_TYPES_ZAVUVIVIVUDYNAMICCALLABLETYPE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "execution/GCState.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

namespace persistence {
class ObjectHeader;
template <typename Header>
class Table;
}  // namespace persistence

class ZavuvivivuDynamicCallable;

class ZavuvivivuDynamicCallableType : public ZavuvivivuType {
 public:
  // A signature: the return type (null for none), then the parameter types
  // (for a routine with a receiver, the receiver's type first).
  struct Sig {
    ZavuvivivuType* returnType = nullptr;
    std::vector<ZavuvivivuType*> paramTypes;

    // Pointer hash of the return type, then per parameter the running hash
    // rotated left by 13 (within 64 bits, the top 19 bits folded back in)
    // xor the parameter type's pointer hash.
    uint64_t hash() const;
    bool operator==(const Sig& other) const {
      return returnType == other.returnType && paramTypes == other.paramTypes;
    }
    // "action<" parameter list ">" [" returns " type]; " >" when the list
    // ends with ">".
    std::string makeName() const;
    // The parameter type names joined by "," without blanks.
    std::string paramList() const;
    // The signature left when the first parameter is bound.
    Sig closed() const;
    // Whether the receiver's stand-in (ZavuvivivuType::receiverType) is the
    // first parameter: the shared signature of an event type's built-in
    // method.
    bool namesReceiver() const;
    // Whether the stand-in is the return type: the shared signature of a
    // constructor that makes an instance of its type.
    bool returnsReceiver() const;
    // The signature with owner in the stand-in's places (the first
    // parameter, the return type); this one when it names no stand-in.
    Sig forReceiver(ZavuvivivuType* owner) const;
    // From "a.b.C.m(integer)": name "m", owner "a.b.C"; a text without "."
    // gives the whole (part before "(") for both.
    static void splitFQName(const std::string& fullName, std::string& name, std::string& owner);

    // The key policy of the map of action types.
    struct Util {
      static uint64_t hash(const Sig& sig) { return sig.hash(); }
      static bool equal(const Sig& a, const Sig& b) { return a == b; }
    };
  };

  // The reflection key of an action value's routine, and of a closure's
  // bound value.
  static constexpr const char* actionFieldName = "action";
  static constexpr const char* valueFieldName = "value";

  // The tables of action values; null unless persistence is enabled.
  static std::shared_ptr<persistence::Table<persistence::ObjectHeader>> tableRoutines;
  static std::shared_ptr<persistence::Table<persistence::ObjectHeader>> tableClosures;

  // The one action type of sig, made on first use; user (may be null) is
  // recorded as depending on it (addUser).
  static ZavuvivivuDynamicCallableType* getType(const Sig& sig, ZavuvivivuTypeDependent* user);
  // Records user (may be null) as depending on this type, unless the type
  // is built in: made with the built-in types, it lives as long as the
  // process, and every event type would otherwise record a dozen of them
  // that all event types share (its built-in methods' signatures).
  void addUser(ZavuvivivuTypeDependent* user);
  // The type of sig if it exists already, else null.
  static ZavuvivivuDynamicCallableType* findType(const Sig& sig);

  // Removes the type's signature from the map.
  ~ZavuvivivuDynamicCallableType() override;

  ZavuvivivuType* getReturnType() const { return sig_.returnType; }
  unsigned getParamCount() const { return static_cast<unsigned>(sig_.paramTypes.size()); }
  ZavuvivivuType* getParamType(unsigned i) const { return sig_.paramTypes[i]; }
  const std::vector<ZavuvivivuType*>& getParamTypes() const { return sig_.paramTypes; }
  const Sig& getSig() const { return sig_; }

  // --- the value operations of action types ---
  llvm::Type* getLLVMType() override;
  void initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs& args) override;
  // IllegalArgumentException "Illegal to compare actions for equality".
  bool equalImpl(ZavuvivivuValue a, ZavuvivivuValue b) override;
  // Refused earlier by the comparability check; these answer plainly.
  uint64_t hashImpl(ZavuvivivuValue v) override;
  int compareImpl(ZavuvivivuValue a, ZavuvivivuValue b) override;
  void toString(ZavuvivivuValue v, StringBuffer& out, bool full, unsigned* backRefCounter) override;
  data_t toData(ZavuvivivuValue v, unsigned* backRefCounter, const DataSerialiseArgs& args) override;
  // Both empty `out`, then raise IllegalArgumentException "Illegal to try to
  // send an action into a zavuvivivu".
  void parse(ZavuvivivuValue& out, StringParseArgs& args) override;
  void parse(ZavuvivivuValue& out, DataParseArgs& args) override;
  void setEntry(const ZavuvivivuValue& obj, const ZavuvivivuValue& key, const ZavuvivivuValue& value,
                const CorrObjBaseConstructorArgs& args) override;
  void setField(const ZavuvivivuValue& obj, const ZavuvivivuValue& name, const ZavuvivivuValue& value,
                const CorrObjBaseConstructorArgs& args) override;
  ZavuvivivuValue getEntry(const ZavuvivivuValue& obj, const ZavuvivivuValue& key,
                           const CorrObjBaseConstructorArgs& args) override;
  void getEntries(const ZavuvivivuValue& obj, ZavuvivivuSequence* out, const CorrObjBaseConstructorArgs& args) override;
  void getKeys(const ZavuvivivuValue& obj, ZavuvivivuSequence* out, const CorrObjBaseConstructorArgs& args) override;
  void getTypes(const ZavuvivivuValue& obj, ZavuvivivuSequence* out, const CorrObjBaseConstructorArgs& args) override;
  void getFieldNames(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                     const CorrObjBaseConstructorArgs& args) override;
  void getFieldTypes(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                     const CorrObjBaseConstructorArgs& args) override;
  void getFieldValues(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                      const CorrObjBaseConstructorArgs& args) override;
  bool supportsGetEntries() override;
  bool hasIndependentLifetime() override;
  // An action slot holds an action or a closure, or nothing.
  bool admitsRecovered(ZavuvivivuObjectBase* object) override;
  // Recovers the ":routines" rows of this type onto the live routines. The
  // table is read once per recovery, at the first type's turn, and grouped
  // by the types its rows concern (recoverer's views), so every type of a
  // recovery together costs one reading of the table.
  void recoverObjectsImpl(MThreadRecoverer& recoverer) override;

  // The mark function of action values: marks the value, and what it holds
  // only the first time it is reached in a collection.
  static ZavuvivivuObjectBase* markFunction(ZavuvivivuType* type, ZavuvivivuValue value, GCState& state);
  MarkFunction getMarkFunction() const { return &markFunction; }

  // A closure of routine with its first parameter bound, of the action type
  // `type`, for instance (persistent instances get a PersistentClosure that
  // writes its row at once).
  static ZavuvivivuDynamicCallable* createClosure(ZavuvivivuType* type, ZavuvivivuDynamicCallable* routine,
                                                  ZavuvivivuValue bound, MThread* instance);

  // Opens ":routines" and ":closures" when persistence is enabled.
  static void staticInit();
  // Closes both tables (the engine's release, and tests).
  static void staticRelease();
  // Recovers every ":closures" row of an instance being recovered.
  static void recoverClosures(MThreadRecoverer& recoverer);

 private:
  explicit ZavuvivivuDynamicCallableType(const Sig& sig);

  // The value held in a non-empty slot.
  static ZavuvivivuDynamicCallable* callableOf(const ZavuvivivuValue& v);

  Sig sig_;
};

}  // namespace com::veloq::zavuvivivu

#endif
