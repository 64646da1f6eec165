// ZavuvivivuClosure: an action value that binds a routine to the value its
// first parameter receives (usually the receiver: taking an action of an
// event as an action value, or `any.getAction`). It behaves as an action of
// the remaining parameters: its type is the action type of the routine's
// signature without the first parameter.
//
//   ZavuvivivuDynamicCallable* c =
//       ZavuvivivuDynamicCallableType::createClosure(closedType, routine, receiver, instance);
//
// The bound value is a primitive exactly when the routine's declared first
// parameter type is primitive (integer, float, boolean, decimal), otherwise
// an object reference that may be null; only that declared type decides,
// never the value. Graph walks, collection, copies, sends and size counts
// visit the routine and, when it is an object that is not null, the bound
// value.
//
// Calling: prepareDynamicCall receives the caller's arguments on the value
// stack (top points at the last one, limit just past the stack's end),
// moves them up one slot and writes the bound value in front, then asks the
// routine how to run. Fewer than two slots of room is a ZavuvivivuException
// "Stack overflow (in closure)" (StackOverflowException) and leaves the
// stack unchanged. No object is allocated for a call.
//
// Reflection: two entries, "action" (the routine) and "value" (the bound
// value, boxed when primitive).
//
// Memory: a fixed-size object from the owner's pile when the owner has one
// and is not persistent, otherwise from ZavuvivivuClosure::pool. Persistent
// monitor instances get the variant PersistentClosure (its own pool).
//
// Thread safety: as every object value, used by the thread that runs its
// owner. The pools are safe for concurrent use. A closure never changes
// after construction, except through the collector's marking and the one
// fill of a recovered closure.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUCLOSURE_H
#define VQENGINE_TYPES_ZAVUVIVIVUCLOSURE_H

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/ObjectPool.h"
#include "types/ZavuvivivuDynamicCallable.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuClosure : public ZavuvivivuDynamicCallable {
 public:
  // The blocks of non-persistent closures that live outside a pile (made
  // by the types' static initialisation, events/StaticInitialisation.cpp).
  static ObjectPool pool;

  // A closure of the action type `type` (the routine's closed signature)
  // for the owner in args, binding bound to routine's first parameter.
  ZavuvivivuClosure(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args, ZavuvivivuDynamicCallable* routine,
                    ZavuvivivuValue bound);
  // The collector's copy (args.countOnOwner false) or a plain acyclic copy
  // sharing source's routine and bound value; copyAcyclic copies the bound
  // object itself.
  ZavuvivivuClosure(ZavuvivivuClosure* source, const CorrObjBaseConstructorArgs& args);
  // The shape copy inside a graph copy (see ZavuvivivuObjectBase).
  ZavuvivivuClosure(ZavuvivivuClosure* source, const CorrObjBaseConstructorArgs& args,
                    vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies);

  // Memory from args' pile, else from the pool (see the file comment).
  static void* operator new(std::size_t size, const CorrObjBaseConstructorArgs& args);
  static void operator delete(void* p, const CorrObjBaseConstructorArgs& args);
  static void operator delete(void* p);

  ZavuvivivuDynamicCallable* getRoutine() const { return static_cast<ZavuvivivuDynamicCallable*>(routine_.o); }
  ZavuvivivuValue getBound() const { return bound_; }
  // The routine's declared first parameter type (null in a recovered
  // closure not yet filled).
  ZavuvivivuType* getBoundType() const { return boundType_; }

  // --- graph walks ---
  void setIndexRecursively(unsigned index) override;
  bool reachesViaAny(ZavuvivivuType* type) override;
  void safeToSend(MThread* sender, bool track) override;
  void checkIndex(std::unordered_set<ZavuvivivuObjectBase*>& seen) override;
  ZavuvivivuObjectBase* copyAcyclic(const CorrObjBaseConstructorArgs& args) override;
  ZavuvivivuObjectBase* copyShape(const CorrObjBaseConstructorArgs& args,
                                  vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies) override;
  // Recovers the bound object (the routine belongs to its owner type).
  void deepRecoverObjects(std::vector<ZavuvivivuValue>& objects, const std::string& context) override;
  bool canReach(ZavuvivivuObjectBase* other) override;
  void estimateSizeCount(memprofiler::ObjectCounter& counter) override;
  ZavuvivivuObjectBase* copyForCC(GCState& state) override;

  // --- action value ---
  // See the file comment; method or action receives what to run.
  void prepareDynamicCall(ZavuvivivuValue*& top, const ZavuvivivuValue* limit, ZavuvivivuMethod*& method,
                          ZavuvivivuAction*& action) override;
  // Hands the routine and an object bound value to the collector.
  void markContents(GCState& state) override;
  // The bound value's event text, ".", the routine's name ("@n" for a
  // closure already written in the same text); `qualified` is ignored.
  void toString(StringBuffer& out, bool full, bool qualified, unsigned* backRefCounter) override;
  // The generic form of the routine (arguments as one sequence<any>) bound
  // to the same value, as a new closure for instance; null when the
  // routine has none. (The base's getGeneric answers with a generic method
  // call, which a closure is not.)
  ZavuvivivuClosure* getGenericClosure(MThread* instance);

  // --- reflection ---
  // Key "action" gives the routine, "value" the bound value (boxed when
  // primitive). A key that is not a string: ZavuvivivuException "Type
  // mismatch: key cannot be converted to string"; another string: "Cannot
  // find key '<key>'" (both IllegalArgumentException).
  ZavuvivivuValue getEntry(const ZavuvivivuValue& value, const ZavuvivivuValue& key,
                           const CorrObjBaseConstructorArgs& args) override;
  void getEntries(const ZavuvivivuValue& value, ZavuvivivuSequence* out,
                  const CorrObjBaseConstructorArgs& args) override;
  // "action", "value".
  void getKeys(const ZavuvivivuValue& value, ZavuvivivuSequence* out, const CorrObjBaseConstructorArgs& args) override;
  // The routine's type name and the bound parameter type's name.
  void getTypes(const ZavuvivivuValue& value, ZavuvivivuSequence* out, const CorrObjBaseConstructorArgs& args) override;
  void getFieldNames(const ZavuvivivuValue& value, ZavuvivivuSequence* out,
                     const CorrObjBaseConstructorArgs& args) override;
  // The routine's name and the bound value's event text.
  void getFieldValues(const ZavuvivivuValue& value, ZavuvivivuSequence* out,
                      const CorrObjBaseConstructorArgs& args) override;

  // Writes three diagnostic lines about the closure to the standard error
  // stream (for debugging sessions only).
  void diagDump(const char* label);

 protected:
  // Sets routine and bound value; the bound value's declared type is the
  // routine's first parameter type.
  void fill(ZavuvivivuDynamicCallable* routine, ZavuvivivuValue bound);
  // Memory for a closure of `size` bytes: args' pile for a pile object,
  // else a block of `from`.
  static void* allocateIn(ObjectPool& from, std::size_t size, const CorrObjBaseConstructorArgs& args);
  // Whether the bound value is an object reference that is not null.
  bool boundIsObject() const;

 private:
  // A new closure of the variant args call for, copying source's
  // collected-object base (graph copy when copies is given).
  static ZavuvivivuClosure* allocateCopy(ZavuvivivuClosure* source, const CorrObjBaseConstructorArgs& args,
                                         vqtl::VectorCoal<ZavuvivivuObjectBase*>* copies);
  // Writes the row of a new persistent copy.
  static void finishCopy(ZavuvivivuClosure* copy, const CorrObjBaseConstructorArgs& args);

  ZavuvivivuValue routine_;
  ZavuvivivuValue bound_;
  ZavuvivivuType* boundType_ = nullptr;
};

}  // namespace com::veloq::zavuvivivu

#endif
