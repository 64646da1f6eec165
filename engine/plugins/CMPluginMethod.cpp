#include "plugins/CMPluginMethod.h"

#include <string>

#include "plugins/ZavuvivivuCppPluginType.h"
#include "runtime/MethodRuntimeError.h"

namespace com::veloq::zavuvivivu {

CMPluginMethod::CMPluginMethod(ZavuvivivuCppPluginType* pluginType, VQ_CppPluginFunction function,
                               VQ_TypeDiscriminator* kinds, const char* name, unsigned paramCount,
                               ZavuvivivuType* returnType, ZavuvivivuType** paramTypes)
    : ZavuvivivuMethod(pluginType, name, paramCount, returnType, paramTypes, true, true, nullptr, nullptr, nullptr,
                       false),
      function_(function),
      kinds_(kinds),
      pluginType_(pluginType) {
  pluginCall = true;
}

CMPluginMethod::~CMPluginMethod() = default;

ZavuvivivuMethod::CallResult CMPluginMethod::methodImplementation(MThread*, ZavuvivivuValue*) {
  throw MethodRuntimeError(
      "Calls of plugins of the older C++ interface are not supported by this engine (in plugin method " +
          std::string(getName()) + ")",
      "PluginException");
}

}  // namespace com::veloq::zavuvivivu
