// CMPluginMethodC: one ROZ method of a C-interface plug-in, a static method
// of its plug-in type that calls one function of the library's method
// table.
//
// A call runs in a non-preemptive scope on the caller's context (declared
// blocking unless the library has the non-blocking capability), with the
// context marked as running a plug-in, inside a TrackingStructure. Each
// argument and the result are a PluginType behind a value handle; the
// function gets the context handle, the argument list handle, the result
// handle and the result's kind. Afterwards every handle goes, releasing
// what the plug-in still holds, and the arguments write the sequence
// elements the plug-in changed back into the ROZ sequences.
//
// Failures reach ROZ as MethodRuntimeError ("PluginException"): a standard
// exception the function throws as its message + " (in C plugin method
// <name>)", anything else as "Caught exception while executing C plugin
// method <name>", a refused write-back or an unset string or sequence
// result as the value's message + " (in C plugin method <name>)". No
// exception goes back into the library.
//
// Thread safety: calls from any number of contexts at once; the method
// keeps no state of a call.
#ifndef VQENGINE_PLUGINS_CMPLUGINMETHODC_H
#define VQENGINE_PLUGINS_CMPLUGINMETHODC_H

#include <memory>

#include "eplplugin/vq_cplugin.h"
#include "types/ZavuvivivuMethod.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuCppPluginType;
class ZavuvivivuType;

class CMPluginMethodC : public ZavuvivivuMethod {
 public:
  // Arguments that fit the call's frame; more are allocated per call.
  static constexpr unsigned kFrameArguments = 8;

  // kinds: paramCount + 1 kinds, the parameters' then the result's
  // (ownership passes); paramTypes is copied; returnType null for void.
  CMPluginMethodC(ZavuvivivuCppPluginType* pluginType, VQ_PluginFunction function, VQ_TypeDiscriminator* kinds,
                  const char* name, unsigned paramCount, ZavuvivivuType* returnType, ZavuvivivuType** paramTypes);
  ~CMPluginMethodC() override;

  CallResult methodImplementation(MThread* caller, ZavuvivivuValue* args) override;

  const VQ_TypeDiscriminator* getKinds() const { return kinds_.get(); }

 private:
  VQ_PluginFunction function_;
  std::unique_ptr<VQ_TypeDiscriminator[]> kinds_;
  ZavuvivivuCppPluginType* pluginType_;
};

}  // namespace com::veloq::zavuvivivu

#endif
