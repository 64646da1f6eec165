// CMPluginMethod: one ROZ method of a plug-in of the older C++ interface
// (eplplugin/VQ_Plugin.h), made from one method record of its
// InitLibrary: the function, the kinds of its parameters and result, and
// its plug-in type.
//
// A call wraps the argument slots and a result slot as PluginType values
// (up to kFrameArguments of them in the call frame, more in one heap
// block), runs the function inside a PluginContext with the calling context
// marked as in a plug-in (and as possibly blocking unless the plug-in
// declared itself non-blocking), writes the arguments' changes back and
// checks the result. Whatever the plug-in lets out becomes an ROZ exception:
//   VQ_UserPluginException   its text, type "PluginException:" + its type
//   java::JavaException      its Java message, type "PluginException:" + its
//                            Java class name (the full text at TRACE)
//   other std::exception     text + " (in plugin method m)", "PluginException"
//   anything else            "Caught exception while executing plugin
//                            method m", "PluginException"
// The context's marks are restored on every path.
//
// Thread safety: immutable after construction; calls run on the scheduler
// thread of the calling context.
#ifndef VQENGINE_PLUGINS_CMPLUGINMETHOD_H
#define VQENGINE_PLUGINS_CMPLUGINMETHOD_H

#include <memory>

#include "eplplugin/VQ_Plugin.h"
#include "types/ZavuvivivuMethod.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuCppPluginType;

class CMPluginMethod : public ZavuvivivuMethod {
 public:
  // Argument wrappers kept in the call frame.
  static constexpr unsigned kFrameArguments = 16;

  // kinds: paramCount + 1 kinds, the parameters' then the result's
  // (ownership passes); paramTypes is copied; returnType null for void.
  CMPluginMethod(ZavuvivivuCppPluginType* pluginType, VQ_CppPluginFunction function, VQ_TypeDiscriminator* kinds,
                 const char* name, unsigned paramCount, ZavuvivivuType* returnType, ZavuvivivuType** paramTypes);
  ~CMPluginMethod() override;

  CallResult methodImplementation(MThread* caller, ZavuvivivuValue* args) override;

  VQ_CppPluginFunction getFunction() const { return function_; }
  const VQ_TypeDiscriminator* getKinds() const { return kinds_.get(); }

 private:
  VQ_CppPluginFunction function_;
  std::unique_ptr<VQ_TypeDiscriminator[]> kinds_;
  ZavuvivivuCppPluginType* pluginType_;
};

}  // namespace com::veloq::zavuvivivu

#endif
