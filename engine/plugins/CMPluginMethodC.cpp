/*
 * Calls a C-interface function through handles and gathers any failure as text instead of letting
 * it unwind at once. This lets the cleanup run in one order on both paths: result handle, argument
 * handles, argument write-back. The result is released and validated only if nothing has failed by
 * then, and the collected text is thrown at the very end.
 */
#include "plugins/CMPluginMethodC.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "execution/AutoCallKind.h"
#include "execution/AutoThreadNonpreemptiveCaller.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "plugins/FrameSlots.h"
#include "plugins/PluginCFunctions.h"
#include "plugins/PluginType.h"
#include "plugins/TrackingStructure.h"
#include "plugins/ZavuvivivuCppPluginType.h"
#include "runtime/MethodRuntimeError.h"
#include "types/ZavuvivivuDynamicCallableType.h"

namespace com::veloq::zavuvivivu {

template <>
ZavuvivivuMethod::CallResult CMPluginMethodC::methodImplementation(MThread* caller, ZavuvivivuValue* args) {
  ZavuvivivuDynamicCallableType* signature = getCallableType();
  const unsigned count = signature->getParamCount();
  // Made only for a failure: a call that succeeds allocates no text.
  auto inMethod = [this](const char* what) { return std::string(what) + " (in C plugin method " + getName() + ")"; };
  Context* context = caller == nullptr ? nullptr : caller->getContext();
  SchedulableQueue::AutoThreadNonpreemptiveCaller guard(static_cast<SchedulableQueue*>(context),
                                                        !pluginType_->nonBlock());
  AutoCallKind marked(context, Context::kCallingPlugin);
  TrackingStructure scope(pluginType_, caller);

  ZavuvivivuValue resultSlot;
  PluginType result(&resultSlot, *scope.context, signature->getReturnType());
  result.prepareRVal();
  // Empty means no failure so far. An exception with an empty message still counts, because
  // inMethod appends the method name and so yields a non-empty text.
  std::string error;
  {
    // Three parallel tables: list points at handles, and handles point at values. Declared in this
    // order, they are also destroyed in the reverse one, so no pointer outlives its target.
    FrameSlots<PluginType, kFrameArguments> values(count);
    FrameSlots<ValueHandle, kFrameArguments> handles(count);
    FrameSlots<VQ_PluginType_Stubs*, kFrameArguments> list(count);
    for (unsigned i = 0; i < count; ++i) {
      PluginType& value = values.emplace(&args[i], *scope.context, signature->getParamType(i));
      list.emplace(handles.emplace(&value).handle());
    }
    PluginTypeListState arguments{&list[0], count};
    VQ_PluginTypeList_Stubs listHandle{&arguments, &pluginTypeList_Functions};
    // Optional so that the handle can be ended by hand before the write-back, while the result
    // value itself lives on.
    std::optional<ValueHandle> resultHandle(std::in_place, &result);

    try {
      function_(scope.handle(), &listHandle, resultHandle->handle(), kinds_[count]);
    } catch (const std::exception& e) {
      error = inMethod(e.what());
    } catch (...) {
      error = "Caught exception while executing C plugin method " + getName();
    }

    // The handles go first, releasing what the plug-in still holds; then
    // the arguments write changed elements back.
    resultHandle.reset();
    handles.destroyAll();
    for (unsigned i = 0; i < count; ++i) {
      try {
        values[i].releaseAll();
      } catch (const std::exception& e) {
        // The first failure wins: if the function threw "a" and argument 0 then refuses with "b",
        // the caller sees "a". The loop goes on so that later arguments still get their
        // write-back.
        if (error.empty()) error = inMethod(e.what());
      }
    }
  }
  // Skipped after a failure, since a result left unset by a failed function would only add a
  // second, misleading error.
  if (error.empty()) {
    try {
      result.releaseAll();
      result.validateRVal();
    } catch (const std::exception& e) {
      error = inMethod(e.what());
    }
  }
  if (!error.empty()) throw MethodRuntimeError(error, "PluginException");
  return {nullptr, resultSlot};
}

}  // namespace com::veloq::zavuvivivu
