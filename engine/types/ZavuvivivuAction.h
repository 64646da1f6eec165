// ZavuvivivuAction: an ROZ action as the compiler produced it: a routine
// with parameters and local variables (members), byte code with one
// position record per code byte, annotations and the slot of its native
// code.
//
// Installing code (setCode) also enters the action in the engine-wide
// action lookup (an index over line ranges by source file name and by the
// hash of the source text, through which the debugger finds actions) and
// analyses the code: pureCode is set when the code uses only stack, local,
// constant, arithmetic, comparison and return instructions.
//
// Actions are shared by every thread and never collected: neither mark()
// nor a graph walk writes into one (see ZavuvivivuRoutine).
//
// Thread safety: built by the compiling thread under the name store's change
// locks. The lookup is guarded by the reader/writer lock "ZavuvivivuAction":
// findAction reads; addToLookup, the destructor and releaseLookup write.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUACTION_H
#define VQENGINE_TYPES_ZAVUVIVIVUACTION_H

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "types/BytecodeOpInfo.h"
#include "types/DebugInfo.h"
#include "types/ZavuvivivuRoutine.h"
#include "vqtl/HashMap.h"
#include "vqtl/List.h"
#include "vqtl/Vector.h"

namespace com::veloq {
class MultiReaderSingleWriter;
}

namespace com::veloq {
class LLVMAction;
}

namespace com::veloq::zavuvivivu {

// Frees an action's native form through the native compiler, which alone
// knows it (types/NativeTypeHooks.h).
struct NativeActionDeleter {
  void operator()(com::veloq::LLVMAction* action) const;
};

class EPLAnnotation;
class HyperVolume;

// Frees an entry's volume of the action lookup, which the interval index it
// is kept in defines (events/ZavuvivivuActionLookup.cpp).
struct LookupVolumeDeleter {
  void operator()(HyperVolume* volume) const;
};

class MThread;
class ZavuvivivuActionNested;
class ZavuvivivuMember;

class ZavuvivivuAction : public ZavuvivivuRoutine {
 public:
  static constexpr uint8_t kNopOpcode = 1;
  static constexpr uint8_t kBreakOpcode = 108;
  static constexpr uint8_t kBreakOnceOpcode = 109;
  static constexpr const char* kSideEffectFree = "com.veloq.epl.SideEffectFree";
  // An extra parameter of a nested action: (type, name).
  using Param = std::pair<ZavuvivivuType*, std::string>;

  // An action of owner; paramNames gives the parameter count. With
  // makeNameUnique the name gets the owner's current action count appended.
  ZavuvivivuAction(ZavuvivivuTypeDependent* owner, const std::string& name, ZavuvivivuType* returnType,
                   const vqtl::Vector<ZavuvivivuType*>& paramTypes, const vqtl::Vector<std::string>& paramNames,
                   bool isStatic, bool makeNameUnique);
  // A static action without parameters or result that is never entered in
  // the lookup (the construction code of event expressions).
  ZavuvivivuAction(ZavuvivivuTypeDependent* owner, const char* name);
  // Removes breakpoints still patched into the code and the lookup entries.
  ~ZavuvivivuAction() override;

  // Actions are never collected or numbered.
  ZavuvivivuObjectBase* mark(GCState& state) override;
  // True while the action lookup exists (events/ZavuvivivuActionLookup.cpp).
  bool isSet() override;
  // The "::generic." companion when isStatic differs from bound, else null.
  ZavuvivivuDynamicCallable* getGeneric(MThread* instance, bool bound) override;
  // method := null, action := this.
  void prepareDynamicCall(ZavuvivivuValue*& args, const ZavuvivivuValue* bound, ZavuvivivuMethod*& method,
                          ZavuvivivuAction*& action) override;
  // std::runtime_error "Multiple <name> annotations are not permitted" for
  // a second annotation of one type; "com.veloq.epl.SideEffectFree" clears
  // hasSideEffects.
  virtual void addAnnotation(const std::shared_ptr<EPLAnnotation>& annotation);

  // --- members ---
  // Appends a local variable; returns its index.
  unsigned addMember(ZavuvivivuMember* member);
  void clearMembers();
  // paramCount bits, all set.
  vqtl::BitSet paramsInitialised() const;
  // Fills scope with parameter name to index; a later parameter of one
  // name wins.
  void paramsScope(vqtl::HashMap<unsigned, std::string>& scope) const;
  vqtl::BitSet getUsedLocals() const;

  // --- code ---
  // Copies the code bytes and position records of list (which the caller
  // keeps); non-empty code of a lookup-enabled action is entered in the
  // lookup and analysed.
  void setCode(vqtl::List<BytecodeOpInfo>& list);
  void analyseBytecode();
  // Enters the action in the lookup (events/ZavuvivivuActionLookup.cpp).
  void addToLookup();
  // --- coverage of code positions (types/DebugInfo.cpp) ---
  // Gives the code position its coverage record under the owner's file
  // name (DebugInfo::init), except in the "::generic" forms of actions.
  void initDebugInfo(unsigned position);

  // A further nested action with this one as the outer action, returning
  // returnType, with the extra parameters; its name is name made unique, or
  // this action's name unchanged when name is empty. It keeps this action's
  // outerMemberCount, and its used locals (when this has them) gain one set
  // bit per extra parameter.
  ZavuvivivuActionNested* refinedCopy(ZavuvivivuType* returnType, const std::string& name,
                                      const vqtl::Vector<Param>& extra);

  // --- the action lookup (events/ZavuvivivuActionLookup.cpp) ---
  static void initLookup();
  static void releaseLookup();
  // Appends every action whose code covers line of the file named key (or
  // whose source text hashes to key).
  static void findAction(const char* key, unsigned line, vqtl::Vector<void*>& out);

  std::map<std::string, std::shared_ptr<EPLAnnotation>> annotations;
  std::optional<vqtl::BitSet> usedLocals;
  vqtl::Vector<ZavuvivivuMember*> members;
  uint32_t paramCount;
  vqtl::Vector<uint8_t> code;
  vqtl::Vector<DebugInfo> debugInfo;
  void* lookupHandles[2] = {nullptr, nullptr};
  std::unique_ptr<HyperVolume, LookupVolumeDeleter> lookupVolumes[2];
  std::unique_ptr<com::veloq::LLVMAction, NativeActionDeleter> llvmAction;
  // The action's native entry points in its owner's loaded library: the
  // normal one and the one compiled for the profiler; null while the action
  // has no loaded native code.
  using NativeEntry = ZavuvivivuValue (*)(MThread* instance, ZavuvivivuValue* arguments);
  NativeEntry llvmEntry = nullptr;
  NativeEntry llvmProfilingEntry = nullptr;
  uint8_t entryOpcode = kNopOpcode;
  bool lookupEnabled = true;
  uint32_t firstLine = 0xFFFFFFFFu;
  uint32_t profilerEntry = 0;
  uint32_t outerMemberCount = 0;
  // The "::generic." form of this action the checker made with its body
  // (owned by the owner, as every action); null until then.
  ZavuvivivuAction* genericCompanion = nullptr;
  // --- interpreter frame (interpreter/InterpreterState) ---
  // Slots the action needs above its caller's top slot: locals beyond the
  // arguments, the deepest expression stack and the four link slots; set by
  // the stack analysis when the code is installed (0 until then).
  uint32_t frameSize = 0;

 private:
  // Removes both lookup entries under the write lock, when present
  // (events/ZavuvivivuActionLookup.cpp).
  void removeFromLookup();
};

}  // namespace com::veloq::zavuvivivu

#endif
