#include "plugins/CMPluginMethodC.h"

#include <exception>
#include <optional>
#include <string>

#include "execution/AutoCallKind.h"
#include "execution/AutoThreadNonpreemptiveCaller.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "plugins/PluginCFunctions.h"
#include "plugins/PluginType.h"
#include "plugins/TrackingStructure.h"
#include "plugins/ZavuvivivuCppPluginType.h"
#include "runtime/MethodRuntimeError.h"
#include "types/ZavuvivivuDynamicCallableType.h"

namespace com::veloq::zavuvivivu {

namespace {

// n items of T: in the call frame for up to kFrameArguments, else on the
// heap.
template <typename T>
class FrameSlots {
 public:
  explicit FrameSlots(unsigned n) {
    if (n > CMPluginMethodC::kFrameArguments) {
      heap_.reset(new T[n]);
      items_ = heap_.get();
    }
  }
  FrameSlots(const FrameSlots&) = delete;
  FrameSlots& operator=(const FrameSlots&) = delete;

  T& operator[](unsigned i) { return items_[i]; }
  T* data() { return items_; }

 private:
  T frame_[CMPluginMethodC::kFrameArguments];
  std::unique_ptr<T[]> heap_;
  T* items_ = frame_;
};

}  // namespace

CMPluginMethodC::CMPluginMethodC(ZavuvivivuCppPluginType* pluginType, VQ_PluginFunction function,
                                 VQ_TypeDiscriminator* kinds, const char* name, unsigned paramCount,
                                 ZavuvivivuType* returnType, ZavuvivivuType** paramTypes)
    : ZavuvivivuMethod(pluginType, name, paramCount, returnType, paramTypes, true, true, nullptr, nullptr, nullptr,
                       false),
      function_(function),
      kinds_(kinds),
      pluginType_(pluginType) {
  pluginCall = true;
}

CMPluginMethodC::~CMPluginMethodC() = default;

ZavuvivivuMethod::CallResult CMPluginMethodC::methodImplementation(MThread* caller, ZavuvivivuValue* args) {
  ZavuvivivuDynamicCallableType* signature = getCallableType();
  const unsigned count = signature->getParamCount();
  const std::string suffix = " (in C plugin method " + getName() + ")";
  Context* context = caller == nullptr ? nullptr : caller->getContext();
  SchedulableQueue::AutoThreadNonpreemptiveCaller guard(static_cast<SchedulableQueue*>(context),
                                                        !pluginType_->nonBlock());
  AutoCallKind marked(context, Context::kCallingPlugin);
  TrackingStructure scope(pluginType_, caller);

  ZavuvivivuValue resultSlot;
  PluginType result(&resultSlot, *scope.context, signature->getReturnType());
  result.prepareRVal();
  std::string error;
  {
    FrameSlots<std::optional<PluginType>> values(count);
    FrameSlots<std::optional<ValueHandle>> handles(count);
    FrameSlots<VQ_PluginType_Stubs*> list(count);
    for (unsigned i = 0; i < count; ++i) {
      values[i].emplace(&args[i], *scope.context, signature->getParamType(i));
      handles[i].emplace(&*values[i]);
      list[i] = handles[i]->handle();
    }
    PluginTypeListState arguments{list.data(), count};
    VQ_PluginTypeList_Stubs listHandle{&arguments, &pluginTypeList_Functions};
    std::optional<ValueHandle> resultHandle(std::in_place, &result);

    try {
      function_(scope.handle(), &listHandle, resultHandle->handle(), kinds_[count]);
    } catch (const std::exception& e) {
      error = e.what() + suffix;
    } catch (...) {
      error = "Caught exception while executing C plugin method " + getName();
    }

    // The handles go first, releasing what the plug-in still holds; then
    // the arguments write changed elements back.
    resultHandle.reset();
    for (unsigned i = 0; i < count; ++i) handles[i].reset();
    for (unsigned i = 0; i < count; ++i) {
      try {
        values[i]->releaseAll();
      } catch (const std::exception& e) {
        if (error.empty()) error = e.what() + suffix;
      }
      values[i].reset();
    }
  }
  if (error.empty()) {
    try {
      result.releaseAll();
      result.validateRVal();
    } catch (const std::exception& e) {
      error = e.what() + suffix;
    }
  }
  if (!error.empty()) throw MethodRuntimeError(error, "PluginException");
  return {nullptr, resultSlot};
}

}  // namespace com::veloq::zavuvivivu
