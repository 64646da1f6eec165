/*
 * Carries a ROZ call over to a plug-in as data model values and back. Arguments are serialised
 * into an ArgumentList, the binding calls the plug-in with the method's wrapper handle, and one
 * output value returns either the result or the error text. Conversion in both directions happens
 * outside the non-preemptive scope, so that scope spans little more than the plug-in's own call.
 */
#include "plugins/CMPluginMethodNew.h"

#include <cstring>
#include <stdexcept>

#include "connectivity/get.h"
#include "connectivity/list_t.h"
#include "execution/AutoCallKind.h"
#include "execution/AutoThreadNonpreemptiveCaller.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "plugins/ZavuvivivuEPLPluginBinding.h"
#include "plugins/ZavuvivivuPluginType.h"
#include "runtime/MethodRuntimeError.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

using com::tarnwell::connectivity10_11_1::data_t;
using com::tarnwell::connectivity10_11_1::get;

namespace {

// The argument list handed to the plug-in: in the call frame for up to
// kFrameArguments values, else one table of exactly the arguments' slots.
// Either way it is laid out as the data model's list table.
class ArgumentList {
 public:
  // Ten arguments still use the frame, eleven allocate. Both start with length 0 from the reader's
  // view of push, which appends at length.
  explicit ArgumentList(unsigned count) {
    if (count <= CMPluginMethodNew::kFrameArguments) {
      frame_.length = 0;
      frame_.capacity = CMPluginMethodNew::kFrameArguments;
      list_.table = reinterpret_cast<trw_underlying_list_table_t*>(&frame_);
    } else {
      list_ = trw_allocate_vector(count);
      heap_ = true;
    }
  }
  // The frame's values are released one by one by moving each into a short-lived data_t. Just the
  // first length slots hold values, the rest are uninitialised: if converting the fourth argument
  // throws, three are dropped.
  ~ArgumentList() {
    if (heap_) {
      trw_free_vector(list_);
      return;
    }
    for (uint64_t i = 0; i < frame_.length; ++i) data_t dropped(std::move(frame_.slots[i]));
  }
  ArgumentList(const ArgumentList&) = delete;
  ArgumentList& operator=(const ArgumentList&) = delete;

  // Takes over the value, which the table then owns. There is no bounds check, so the caller may
  // push no more than the count given to the constructor.
  void push(data_t&& value) {
    auto* table = list_.table;
    table->slots[table->length++] = value.release();
  }
  // Hands out the table without giving up ownership; it stays valid only as long as this object.
  trw_underlying_vector_t raw() const { return list_; }

 private:
  // Accessed through a cast to the list table type, so the order and types of these fields must
  // match that layout.
  struct Frame {
    uint64_t length;
    uint64_t capacity;
    trw_underlying_data_t slots[CMPluginMethodNew::kFrameArguments];
  };
  Frame frame_;
  trw_underlying_vector_t list_;
  bool heap_ = false;
};

}  // namespace

// The binding is kept as a plain pointer and not freed here, so it has to outlive the method.
CMPluginMethodNew::CMPluginMethodNew(ZavuvivivuTypeDependent* type, ZavuvivivuEPLPluginBinding* binding,
                                     const MethodDataParser& parsed)
    : ZavuvivivuMethod(type, parsed.getName().c_str(), parsed.getParamCount(), parsed.getReturnType(),
                       parsed.getParamTypes(), true, true, nullptr, nullptr, nullptr, false),
      binding_(binding),
      wrapper_(parsed.getWrapper()),
      blocking_(parsed.isBlocking()),
      borrowedStrings_(parsed.noCopyStrings()) {
  pluginCall = true;
}

CMPluginMethodNew::~CMPluginMethodNew() = default;

ZavuvivivuMethod::CallResult CMPluginMethodNew::methodImplementation(MThread* caller, ZavuvivivuValue* args) {
  ZavuvivivuDynamicCallableType* signature = getCallableType();
  const unsigned count = signature->getParamCount();
  // Declared outside the block because the error text or result is read after the arguments and
  // the call scope are gone.
  data_t result;
  bool succeeded;
  {
    ArgumentList arguments(count);
    ZavuvivivuType::DataSerialiseArgs options;
    options.borrowStrings = borrowedStrings_;
    options.pluginInstance = binding_->getInstance();
    for (unsigned i = 0; i < count; ++i) arguments.push(signature->getParamType(i)->toDataGraph(args[i], options));

    SchedulableQueue* queue = caller == nullptr ? nullptr : static_cast<SchedulableQueue*>(caller->getContext());
    SchedulableQueue::AutoThreadNonpreemptiveCaller guard(queue, blocking_);
    AutoCallKind marked(caller == nullptr ? nullptr : caller->getContext(), Context::kCallingPlugin);
    // The scope refers to guard and is itself published by address, so the order of these
    // declarations matters: publication ends first, then the scope, then the guard.
    ZavuvivivuEPLPluginBinding::AutoContext scope{queue, caller, &guard};
    ZavuvivivuEPLPluginBinding::ScopePublisher published(&scope);
    trw_underlying_data_t written = result.release();  // empty, in case the plug-in writes nothing
    succeeded = binding_->callFunction(wrapper_, arguments.raw(), &written);
    // Takes ownership back right after the call, so what the plug-in wrote is freed on the failure
    // path as well.
    result = data_t(std::move(written));
  }
  if (!succeeded) {
    // The text belongs to result and is copied into the message. A null text counts as empty,
    // leaving just " (in plugin method m)" for a method m.
    const char* text = get<const char*>(result);
    throw MethodRuntimeError(std::string(text == nullptr ? "" : text) + " (in plugin method " + getName() + ")",
                             "PluginException");
  }
  ZavuvivivuType* returnType = signature->getReturnType();
  // Without a return type, whatever the plug-in wrote is dropped together with result.
  if (returnType == nullptr) return {nullptr, ZavuvivivuValue()};
  const CorrObjBaseConstructorArgs constructorArgs = MThread::getCorrObjConsArgs(caller);
  ZavuvivivuType::DataParseArgs parseArgs(result, constructorArgs, false);
  parseArgs.pluginType = binding_->getPluginType();
  parseArgs.pluginInstance = binding_->getInstance();
  ZavuvivivuValue value;
  returnType->parse(value, parseArgs);
  return {nullptr, value};
}

}  // namespace com::veloq::zavuvivivu
