#include "plugins/CMPluginMethodC.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>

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

// Up to n items of T, made in order: in the call frame for up to
// kFrameArguments, else on the heap. The frame's storage is left
// uninitialised until an item is made in it.
template <typename T>
class FrameSlots {
 public:
  explicit FrameSlots(unsigned n) {
    if (n > CMPluginMethodC::kFrameArguments) {
      heap_.reset(static_cast<T*>(::operator new(sizeof(T) * n)));
      items_ = heap_.get();
    }
  }
  ~FrameSlots() { destroyAll(); }
  FrameSlots(const FrameSlots&) = delete;
  FrameSlots& operator=(const FrameSlots&) = delete;

  template <typename... Args>
  T& emplace(Args&&... args) {
    T* made = new (&items_[made_]) T(std::forward<Args>(args)...);
    ++made_;
    return *made;
  }
  // Destroys the items in the order they were made.
  void destroyAll() {
    for (unsigned i = 0; i < made_; ++i) items_[i].~T();
    made_ = 0;
  }
  T& operator[](unsigned i) { return items_[i]; }

 private:
  struct Free {
    void operator()(T* items) const { ::operator delete(items); }
  };
  alignas(T) unsigned char frame_[sizeof(T) * CMPluginMethodC::kFrameArguments];
  std::unique_ptr<T, Free> heap_;
  T* items_ = reinterpret_cast<T*>(frame_);
  unsigned made_ = 0;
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
  std::string error;
  {
    FrameSlots<PluginType> values(count);
    FrameSlots<ValueHandle> handles(count);
    FrameSlots<VQ_PluginType_Stubs*> list(count);
    for (unsigned i = 0; i < count; ++i) {
      PluginType& value = values.emplace(&args[i], *scope.context, signature->getParamType(i));
      list.emplace(handles.emplace(&value).handle());
    }
    PluginTypeListState arguments{&list[0], count};
    VQ_PluginTypeList_Stubs listHandle{&arguments, &pluginTypeList_Functions};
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
        if (error.empty()) error = inMethod(e.what());
      }
    }
  }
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
