/*
 * Runs a plug-in function for one ROZ call and turns its outcome into a result slot or an
 * exception. The argument slots and the result slot are wrapped as PluginType values sharing one
 * PluginContext. After the function returns, the arguments are released first, then the result is
 * released and checked, so a refused argument ends the call before the result is looked at.
 */
#include "plugins/CMPluginMethod.h"

#include <string>

#include "execution/AutoCallKind.h"
#include "execution/AutoThreadNonpreemptiveCaller.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "javalink/JavaException.h"
#include "logging/LoggingService.h"
#include "plugins/FrameSlots.h"
#include "plugins/PluginContext.h"
#include "plugins/PluginType.h"
#include "plugins/ZavuvivivuCppPluginType.h"
#include "runtime/EngineLogger.h"
#include "runtime/MethodRuntimeError.h"
#include "types/ZavuvivivuDynamicCallableType.h"

namespace com::veloq::zavuvivivu {

template <>
ZavuvivivuMethod::CallResult CMPluginMethod::methodImplementation(MThread* caller, ZavuvivivuValue* args) {
  ZavuvivivuDynamicCallableType* signature = getCallableType();
  const unsigned count = signature->getParamCount();
  Context* context = caller == nullptr ? nullptr : caller->getContext();
  auto* queue = static_cast<SchedulableQueue*>(context);
  SchedulableQueue::AutoThreadNonpreemptiveCaller guard(queue, !pluginType_->nonBlock());
  AutoCallKind marked(context, Context::kCallingPlugin);
  // Built last and so destroyed first: the plug-in context holds the address of guard, which has
  // to outlive it.
  PluginContext scope(caller, IntrusivePtr<SchedulableQueue>(queue, "CMPluginMethod::methodImplementation"),
                      pluginType_, &guard);

  ZavuvivivuValue resultSlot;
  try {
    PluginType result(&resultSlot, scope, signature->getReturnType());
    result.prepareRVal();
    {
      // The block ends the argument wrappers before the result is released. With two parameters,
      // kinds_[0] and kinds_[1] are theirs and kinds_[2] is the result's.
      FrameSlots<PluginType, kFrameArguments> values(count);
      for (unsigned i = 0; i < count; ++i) values.emplace(&args[i], scope, signature->getParamType(i));
      const VQ_TypeList arguments(count == 0 ? nullptr : &values[0], count, sizeof(PluginType));
      function_(scope, arguments, result, kinds_[count]);
      // Each argument writes its changed elements back; the first refusal
      // fails the call once every argument has had its turn.
      std::exception_ptr refused;
      for (unsigned i = 0; i < count; ++i) {
        try {
          values[i].releaseAll();
        } catch (...) {
          if (!refused) refused = std::current_exception();
        }
      }
      // Still inside the outer try, so a refusal gets the same translation as an exception from
      // the function itself.
      if (refused) std::rethrow_exception(refused);
    }
    result.releaseAll();
    result.validateRVal();
  } catch (const VQ_UserPluginException& e) {
    // The specific types are caught ahead of std::exception to keep their own type text: getType()
    // "Limit" gives "PluginException:Limit".
    throw MethodRuntimeError(e.what(), "PluginException:" + e.getType());
  } catch (const java::JavaException& e) {
    // The Java class names the failure for ROZ; its text is kept at TRACE.
    engineLog(logging::LoggingService::TRACE, "%s", e.what());
    throw MethodRuntimeError(e.message, "PluginException:" + e.className);
  } catch (const std::exception& e) {
    throw MethodRuntimeError(std::string(e.what()) + " (in plugin method " + getName() + ")", "PluginException");
  } catch (...) {
    throw MethodRuntimeError("Caught exception while executing plugin method " + getName(), "PluginException");
  }
  return {nullptr, resultSlot};
}

}  // namespace com::veloq::zavuvivivu
