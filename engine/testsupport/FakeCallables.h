// Test doubles for callables: root-level stand-in types with fixed names
// (made once per test program, found again by later tests), and built-in
// methods whose work is a plain function.
//
// Thread safety: make them on the test's main thread.
#ifndef VQENGINE_TESTSUPPORT_FAKECALLABLES_H
#define VQENGINE_TESTSUPPORT_FAKECALLABLES_H

#include <functional>
#include <vector>

#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuSequence.h"

namespace com::veloq::zavuvivivu::testsupport {

// The type named name in the name store's root: the existing one, or a new
// FakeType kept for the rest of the program.
ZavuvivivuType* rootType(const char* name);

// A built-in method whose methodImplementation calls body.
class FunctionMethod : public ZavuvivivuMethod {
 public:
  using Body = std::function<CallResult(MThread*, ZavuvivivuValue*)>;

  FunctionMethod(ZavuvivivuTypeDependent* owner, const char* name, ZavuvivivuType* returnType,
                 std::vector<ZavuvivivuType*> params, bool isStatic, bool noGeneric, Body body);

  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override { return body_(instance, args); }

 private:
  Body body_;
};

// A plain sequence value of any element type, for argument sequences.
class PlainSequence : public ZavuvivivuSequence {
 public:
  // Made with new (args) PlainSequence(type, args).
  PlainSequence(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args)
      : ZavuvivivuSequence(type, visitors::Initialise(args)) {}
  ZavuvivivuObjectBase* copyAcyclic(const CorrObjBaseConstructorArgs&) override { return nullptr; }
  void estimateSizeCount(memprofiler::ObjectCounter&) override {}
  ZavuvivivuObjectBase* copyForCC(GCState&) override { return nullptr; }
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
