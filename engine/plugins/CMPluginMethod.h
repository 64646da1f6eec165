// CMPluginMethod: one ROZ method of a plug-in of the older C++ interface
// (eplplugin/VQ_Plugin.h), made from one method record of its
// InitLibrary: the function, the kinds of its parameters and result, and
// its plug-in type.
//
// Calls through the older interface are not carried out by this engine
// yet: a call raises the ROZ exception "PluginException" naming the
// method, so a program that uses such a plug-in compiles and fails where
// it calls it.
//
// Thread safety: immutable after construction.
#ifndef VQENGINE_PLUGINS_CMPLUGINMETHOD_H
#define VQENGINE_PLUGINS_CMPLUGINMETHOD_H

#include <memory>

#include "eplplugin/VQ_Plugin.h"
#include "types/ZavuvivivuMethod.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuCppPluginType;

class CMPluginMethod : public ZavuvivivuMethod {
 public:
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
