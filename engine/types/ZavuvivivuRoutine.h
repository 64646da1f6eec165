// ZavuvivivuRoutine: anything ROZ code can call on a type dependent: an
// action the compiler made (ZavuvivivuAction) or a built-in method
// (ZavuvivivuMethod).
//
// A routine belongs to its owner (the type or monitor that declares it),
// which keeps it as a constant, finds it by name and deletes it. It is
// itself an action value: an object of the action type of its signature,
// outside every pile, never copied, collected or counted (neither mark()
// nor a graph walk writes its mark word, since routines are shared by every
// thread). Names beginning "::" mark internal routines: they get no
// persistent id and no owner lookup.
//
// While the persistence store runs, every routine an ROZ program can name
// has a persistent id and one ":routines" row (owner, name, the name of its
// own signature's action type), so that persisted closures find it again
// after a restart.
//
// The three property sets hold the safe facts of the escape analysis: bit i
// set means parameter i is not retained / cannot reach the result / is not
// changed by a call.
//
// Thread safety: made and changed by the compiling thread under the name
// store's change locks, read afterwards by every thread without locks.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUROUTINE_H
#define VQENGINE_TYPES_ZAVUVIVIVUROUTINE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/PersistentObject.h"
#include "types/ZavuvivivuDynamicCallable.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "vqtl/BitSet.h"
#include "vqtl/VectorCoal.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuTypeDependent;

class ZavuvivivuRoutine : public ZavuvivivuDynamicCallable, public persistence::PersistentObject {
 public:
  // Six words of all ones: no parameter escapes, is returned or is changed.
  static const unsigned noEscapes[6];

  // paramTypes holds paramCount types; returnType is null for none. The
  // word arrays (each may be null: all bits clear) give the property sets.
  ZavuvivivuRoutine(ZavuvivivuTypeDependent* owner, const std::string& name, unsigned paramCount,
                    ZavuvivivuType* returnType, ZavuvivivuType* const* paramTypes, bool isStatic,
                    bool hasSideEffects, const unsigned* notEscaping, const unsigned* notReturned,
                    const unsigned* notMutated);
  // A routine of an action type made and kept alive elsewhere: nothing is
  // registered for the owner (what a routine made while code runs needs).
  ZavuvivivuRoutine(ZavuvivivuTypeDependent* owner, const std::string& name, ZavuvivivuDynamicCallableType* type,
                    bool isStatic, bool hasSideEffects);
  ZavuvivivuRoutine(const ZavuvivivuRoutine&) = delete;
  ZavuvivivuRoutine& operator=(const ZavuvivivuRoutine&) = delete;
  // Queues the removal of the routine's row when the table is open.
  ~ZavuvivivuRoutine() override;

  // Routines are made with plain new and deleted by their owner.
  static void* operator new(std::size_t size) { return ::operator new(size); }
  static void operator delete(void* p) { ::operator delete(p); }

  ZavuvivivuTypeDependent* getOwner() const { return owner_; }
  const std::string& getName() const { return name_; }
  void setName(const std::string& name) { name_ = name; }
  ZavuvivivuDynamicCallableType* getCallableType() const;
  unsigned getParamCount() const;
  // Whether the name marks an internal routine.
  bool isInternal() const { return name_.rfind("::", 0) == 0; }

  // Gives the routine a persistent id and writes its row, unless it has an
  // id already or is internal.
  void setRoutineId();
  // The next engine-wide object id (Context::nextObjId), which a routine
  // takes as its persistent id when it is compiled. Any thread.
  static uint64_t getCompileTimeObjId();
  // Writes the ":routines" row (nothing when the table is not open).
  void persistImpl();

  // The routine's signature: its action type's, with the owner in the
  // place of the receiver's stand-in (ZavuvivivuDynamicCallableType::Sig::
  // forReceiver) where the action type is shared by event types.
  ZavuvivivuDynamicCallableType::Sig ownSig() const;
  // Owner's full name "." name "(" parameter types ")" [" returns " type],
  // from ownSig.
  std::string makeFQName() const;
  // Gives a routine whose action type event types share (ownSig differs
  // from it) the action type of ownSig instead, with its owner recorded as
  // depending on it: what code that holds the routine itself as a value,
  // not bound to a receiver, must see. Nothing for a routine with its own
  // type. The compiling thread, under the name store's change locks, while
  // other threads may read the routine's type (the switch is atomic); the
  // routine's constant member keeps the shared type, which it names the
  // receiver by.
  void takeOwnType();

  // Records an escape/mutation analysis (sets of escaping, returned and
  // mutated parameters; each may be null); true when a fact was newly
  // established in any of the three.
  bool setEscapeMutationProperties(const vqtl::BitSet* escapes, const vqtl::BitSet* returned,
                                   const vqtl::BitSet* mutated, bool unused);
  // One set's step: true when some bit is clear in both; stored becomes the
  // complement of analysed. A null analysed set changes nothing.
  static bool checkApplyPropertyBitSetChange(vqtl::BitSet& stored, const vqtl::BitSet* analysed, bool unused);

  // --- object-value operations ---
  // Routines are shared by every thread and never collected, copied or
  // deleted with a graph: no collection or walk writes their mark word.
  ZavuvivivuObjectBase* mark(GCState& state) override;
  void setIndexRecursively(unsigned index) override;
  void endWalk() override;
  void deepDeleteImpl() override;
  // The routine itself, as copyAcyclic.
  ZavuvivivuObjectBase* copyShape(const CorrObjBaseConstructorArgs& args,
                                  vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies) override;
  bool reachesViaAny(ZavuvivivuType* type) override;
  void checkIndex(std::unordered_set<ZavuvivivuObjectBase*>& seen) override;
  // The routine itself: it never moves to another owner.
  ZavuvivivuObjectBase* copyAcyclic(const CorrObjBaseConstructorArgs& args) override;
  bool usesCyclicRefs() override;
  void estimateSizeCount(memprofiler::ObjectCounter& counter) override;
  // OtherInternalException "Internal error: attempt to copy-collect a Routine".
  ZavuvivivuObjectBase* copyForCC(GCState& state) override;
  void markContents(GCState& state) override;
  // [owner's full name "."] name.
  void toString(StringBuffer& out, bool full, bool qualified, unsigned* backRefCounter) override;
  // The routine presents itself as one entry keyed "action".
  ZavuvivivuValue getEntry(const ZavuvivivuValue& value, const ZavuvivivuValue& key,
                           const CorrObjBaseConstructorArgs& args) override;
  void getEntries(const ZavuvivivuValue& value, ZavuvivivuSequence* out,
                  const CorrObjBaseConstructorArgs& args) override;
  void getKeys(const ZavuvivivuValue& value, ZavuvivivuSequence* out, const CorrObjBaseConstructorArgs& args) override;
  void getTypes(const ZavuvivivuValue& value, ZavuvivivuSequence* out, const CorrObjBaseConstructorArgs& args) override;
  void getFieldNames(const ZavuvivivuValue& value, ZavuvivivuSequence* out,
                     const CorrObjBaseConstructorArgs& args) override;
  void getFieldValues(const ZavuvivivuValue& value, ZavuvivivuSequence* out,
                      const CorrObjBaseConstructorArgs& args) override;

  // Set by the byte-code analysis of actions: the result depends on the
  // arguments alone.
  bool pureCode = false;
  // Index in the owner's constant table (all ones until set).
  uint32_t constantIndex = 0xFFFFFFFFu;
  bool hasSideEffects;
  // The routine has no receiver; otherwise parameter 0 is the receiver.
  bool isStatic;
  vqtl::BitSet paramsNotEscaping;
  vqtl::BitSet paramsNotReturned;
  vqtl::BitSet paramsNotMutated;

 private:
  ZavuvivivuTypeDependent* owner_;
  std::string name_;
};

}  // namespace com::veloq::zavuvivivu

#endif
