// NativePluginMethod: one ROZ method of a plug-in library of the C or of the
// older C++ interface, made from one method record of the library: the
// library's function, the kinds of its parameters and result, and its
// plug-in type. The two interfaces differ in the function's type and in
// how a call hands it the arguments: each instance defines its own
// methodImplementation (CMPluginMethod.h for the older C++ interface,
// CMPluginMethodC.h for the C interface, which state the calls' contracts).
//
// Function: the library function's pointer type; FrameArguments: the
// argument wrappers a call keeps in its frame (more take one heap block).
//
// Thread safety: immutable after construction; calls run on the scheduler
// thread of the calling context, from any number of contexts at once.
#ifndef VQENGINE_PLUGINS_NATIVEPLUGINMETHOD_H
#define VQENGINE_PLUGINS_NATIVEPLUGINMETHOD_H

#include <memory>

#include "eplplugin/VQ_Plugin.h"
// Complete here: the constructor hands the plug-in type to its base as its
// owner, a conversion that clang checks where the template is defined.
#include "plugins/ZavuvivivuCppPluginType.h"
#include "types/ZavuvivivuMethod.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuType;

template <typename Function, unsigned FrameArguments>
class NativePluginMethod : public ZavuvivivuMethod {
 public:
  static constexpr unsigned kFrameArguments = FrameArguments;

  // kinds: paramCount + 1 kinds, the parameters' then the result's
  // (ownership passes); paramTypes is copied; returnType null for void.
  NativePluginMethod(ZavuvivivuCppPluginType* pluginType, Function function, VQ_TypeDiscriminator* kinds,
                     const char* name, unsigned paramCount, ZavuvivivuType* returnType, ZavuvivivuType** paramTypes)
      : ZavuvivivuMethod(pluginType, name, paramCount, returnType, paramTypes, true, true, nullptr, nullptr, nullptr,
                         false),
        function_(function),
        kinds_(kinds),
        pluginType_(pluginType) {
    pluginCall = true;
  }
  ~NativePluginMethod() override = default;

  // Defined by each instance.
  CallResult methodImplementation(MThread* caller, ZavuvivivuValue* args) override;

  Function getFunction() const { return function_; }
  const VQ_TypeDiscriminator* getKinds() const { return kinds_.get(); }

 private:
  Function function_;
  std::unique_ptr<VQ_TypeDiscriminator[]> kinds_;
  ZavuvivivuCppPluginType* pluginType_;
};

}  // namespace com::veloq::zavuvivivu

#endif
