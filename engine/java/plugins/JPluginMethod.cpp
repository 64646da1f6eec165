// A Java plug-in method's call and the conversion of its values (see
// JPluginMethod.h).
#include "java/plugins/JPluginMethod.h"

#include <climits>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

#include "execution/AutoCallKind.h"
#include "execution/AutoThreadNonpreemptiveCaller.h"
#include "execution/Context.h"
#include "execution/InterpreterRuntimeException.h"
#include "execution/MThread.h"
#include "java/plugins/ChannelPlugin.h"
#include "java/plugins/ContextPlugin.h"
#include "java/plugins/JPluginCallState.h"
#include "java/plugins/JPluginChunk.h"
#include "javalink/JAPI.h"
#include "javalink/JavaException.h"
#include "javalink/JavaMethod.h"
#include "javalink/JniPrimitive.h"
#include "platform/Decimal64.h"
#include "plugins/ZavuvivivuChunk.h"
#include "runtime/MethodRuntimeError.h"
#include "types/ZavuvivivuChannel.h"
#include "types/ZavuvivivuContext.h"
#include "types/ZavuvivivuContextType.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {

namespace {

using java::FieldCategory;
using java::MethodCategory;
using java::details::Field;
using java::details::Global;
using java::details::JAPI;
using java::details::Local;
using java::details::Method;
using java::details::APIs::Object;
using java::details::APIs::String;
using jplugin::ChannelPlugin;
using jplugin::ContextPlugin;
using jplugin::JavaValue;
using P = ZavuvivivuJavaPluginType;

using Construct = Method<Local<Object>, MethodCategory::Constructor>::Bound;
using ObjectField = Field<Local<Object>, FieldCategory::Instance>::Bound;
using StringField = Field<Local<String>, FieldCategory::Instance>::Bound;

constexpr const char kNullArray[] = "Null array returned by a Java plugin method";

using jplugin::details::throwPending;

// A new local reference, owned, as an argument's holder.
JavaValue owned(const JAPI& api, jobject object) {
  jvalue value;
  value.l = object;
  return JavaValue(value, Local<Object>(object, &api, true));
}

JavaValue holding(Local<Object>&& object) {
  jvalue value;
  value.l = object.get();
  return JavaValue(value, std::move(object));
}

Local<String> newString(const JAPI& api, const char* text) {
  Local<String> made(api.env()->NewStringUTF(text), &api, true);
  throwPending(api);
  return made;
}

// --- decimals ---

std::string decimalText(ZavuvivivuValue value) {
  char text[decimal64::kMaxTextSize];
  decimal64::fromBits(value.u).toString(text);
  return text;
}

Local<Object> newBigDecimal(const JAPI& api, ZavuvivivuValue value) {
  Local<String> text = newString(api, decimalText(value).c_str());
  return Construct(api, static_cast<jclass>(JAPI::bigDecimalClass.get()), JAPI::bigDecimal_constructor)(text.get());
}

// A Number: a BigDecimal of the decimal's text; NaN and the infinities,
// which BigDecimal cannot hold, as Doubles.
Local<Object> numberFromDecimal(const JAPI& api, ZavuvivivuValue value) {
  const decimal64 d = decimal64::fromBits(value.u);
  if (!d.isNaN() && !d.isInf()) return newBigDecimal(api, value);
  double held = JAPI::double_NaN;
  if (d.isInf()) held = (value.u >> 63) != 0 ? JAPI::double_negativeInfinity : JAPI::double_infinity;
  return Construct(api, static_cast<jclass>(JAPI::doubleClass.get()), JAPI::double_constructor)(held);
}

Local<Object> bdFromDecimal(const JAPI& api, ZavuvivivuValue value) {
  const decimal64 d = decimal64::fromBits(value.u);
  if (d.isNaN()) throw std::runtime_error("Cannot convert decimal NaN for Java Plugin");
  if (d.isInf()) throw std::runtime_error("Cannot convert decimal infinity for Java Plugin");
  return newBigDecimal(api, value);
}

ZavuvivivuValue decimalFromNumber(const JAPI& api, MThread* thread, const Local<Object>& number) {
  Local<String> text = Method<Local<String>, MethodCategory::Instance>::Bound(api, number.get(), JAPI::object_toString)();
  const char* cursor = text.getString();
  ZavuvivivuType::StringParseArgs args(&cursor, MThread::getCorrObjConsArgs(thread), nullptr, nullptr);
  ZavuvivivuValue out;
  ZavuvivivuType::decimalType->parse(out, args);
  return out;
}

// --- contexts and channels ---

Local<Object> newContext(const JAPI& api, const ZavuvivivuContext* context) {
  Construct make(api, static_cast<jclass>(ContextPlugin::contextClass.get()), ContextPlugin::contextConstructor);
  Local<String> name = newString(api, context->getName().c_str());
  return make(static_cast<jlong>(context->getContextId()), name.get(),
              static_cast<jboolean>(context->receivesInput() ? JNI_TRUE : JNI_FALSE));
}

Local<Object> newChannel(const JAPI& api, ZavuvivivuChannel* channel) {
  const auto cls = static_cast<jclass>(ChannelPlugin::channelClass.get());
  if (channel->isContext() && channel->getContext() != nullptr) {
    Construct make(api, cls, ChannelPlugin::channelContextConstructor);
    Local<Object> context = newContext(api, channel->getContext());
    return make(context.get());
  }
  Construct make(api, cls, ChannelPlugin::channelStringConstructor);
  ZavuvivivuString* name = channel->getName();
  Local<String> text = newString(api, name == nullptr ? "" : name->getText());
  return make(text.get());
}

ZavuvivivuContext* contextFromJava(const JAPI& api, MThread* thread, jobject object) {
  const jlong id = Field<long, FieldCategory::Instance>::Bound(api, object, ContextPlugin::idField).get();
  Local<String> name = StringField(api, object, ContextPlugin::nameField).get();
  const bool isPublic =
      Field<unsigned char, FieldCategory::Instance>::Bound(api, object, ContextPlugin::publicField).get() != 0;
  return ZavuvivivuContextType::create(static_cast<uint64_t>(id), name.getString(), isPublic,
                                       MThread::getCorrObjConsArgs(thread));
}

ZavuvivivuChannel* channelFromJava(const JAPI& api, MThread* thread, jobject object) {
  Local<String> name = StringField(api, object, ChannelPlugin::nameField).get();
  if (!name.isNull()) {
    return ZavuvivivuChannel::factory(
        ZavuvivivuString::create(name.getString(), MThread::getCorrObjConsArgs(thread), false), thread);
  }
  Local<Object> context = ObjectField(api, object, ChannelPlugin::ctxField).get();
  return ZavuvivivuChannel::factory(contextFromJava(api, thread, context.get()), thread);
}

// A chunk holding a new global reference to object (null included).
ZavuvivivuChunk* chunkOf(ZavuvivivuJavaPluginType* plugin, MThread* thread, const Local<Object>& object) {
  auto* chunk = new ZavuvivivuChunk(MThread::getCorrObjConsArgs(thread));
  chunk->setChunk(plugin, new JPluginChunk(Global<Object>(object)));
  return chunk;
}

// The Java object a chunk argument stands for: its own reference, which
// the chunk keeps alive through the call.
JavaValue chunkArgument(ZavuvivivuValue value) {
  JavaValue out;
  auto* chunk = static_cast<ZavuvivivuChunk*>(value.o);
  ZavuvivivuPluginType* owner = chunk == nullptr ? nullptr : chunk->getPluginType();
  VQ_Chunk* held = chunk == nullptr ? nullptr : chunk->getChunk();
  if (owner == nullptr && held == nullptr) return out;
  if (dynamic_cast<ZavuvivivuJavaPluginType*>(owner) == nullptr) {
    throw std::runtime_error("Tried to pass a chunk between plugins of different types.");
  }
  if (held == nullptr) return out;
  auto* java = dynamic_cast<JPluginChunk*>(held);
  if (java == nullptr) throw std::runtime_error("Tried to pass a chunk between plugins of different types.");
  out.value.l = java->object.get();
  return out;
}

// --- primitive arrays ---

// One primitive array kind: its JNI calls and its elements' conversions.
template <typename J>
struct Primitive;
template <>
struct Primitive<jlong> : java::details::JniPrimitive<jlong> {
  static jlong to(ZavuvivivuValue v) { return v.i; }
  static ZavuvivivuValue from(jlong j) { return ZavuvivivuValue::fromInt(j); }
};
template <>
struct Primitive<jdouble> : java::details::JniPrimitive<jdouble> {
  static jdouble to(ZavuvivivuValue v) { return v.f; }
  static ZavuvivivuValue from(jdouble j) { return ZavuvivivuValue::fromFloat(j); }
};
template <>
struct Primitive<jboolean> : java::details::JniPrimitive<jboolean> {
  static jboolean to(ZavuvivivuValue v) { return v.asBool() ? JNI_TRUE : JNI_FALSE; }
  static ZavuvivivuValue from(jboolean j) { return ZavuvivivuValue::fromBool(j != 0); }
};

// A primitive array's elements, fetched once on first use and released
// when the buffer goes, on every path: copied back (mode 0) when they were
// written, let go (JNI_ABORT) when only read, which spares a copy of the
// whole array.
template <typename J>
class ElementBuffer {
 public:
  ElementBuffer(const JAPI& api, typename Primitive<J>::Array array, bool written)
      : api_(api), array_(array), mode_(written ? 0 : JNI_ABORT) {}
  ~ElementBuffer() {
    if (elements_ != nullptr) Primitive<J>::releaseElements(api_.env(), array_, elements_, mode_);
  }
  ElementBuffer(const ElementBuffer&) = delete;
  ElementBuffer& operator=(const ElementBuffer&) = delete;
  J& operator[](jsize i) {
    if (elements_ == nullptr) {
      elements_ = Primitive<J>::getElements(api_.env(), array_);
      throwPending(api_);
      if (elements_ == nullptr) throw java::JAPIException("Unable to access the elements of a Java array");
    }
    return elements_[i];
  }

 private:
  const JAPI& api_;
  typename Primitive<J>::Array array_;
  jint mode_;
  J* elements_ = nullptr;
};

// Elements of a primitive sequence into a new Java array.
template <typename J>
JavaValue convertSequence(const JAPI& api, ZavuvivivuSequence* sequence, jsize n) {
  JavaValue out = owned(api, Primitive<J>::newArray(api.env(), n));
  throwPending(api);
  ElementBuffer<J> elements(api, static_cast<typename Primitive<J>::Array>(out.value.l), true);
  for (jsize i = 0; i < n; ++i) elements[i] = Primitive<J>::to((*sequence)[i]);
  return out;
}

// A new sequence of `type` from a Java primitive array, made with all its
// slots at once: a persistent one stores every slot at the next snapshot,
// so the slots are filled directly.
template <typename J>
ZavuvivivuValue createPrimitiveSequence(const JAPI& api, MThread* thread, ZavuvivivuSequenceType* type,
                                        const Local<Object>& array) {
  const auto typed = static_cast<typename Primitive<J>::Array>(array.get());
  const jsize n = api.env()->GetArrayLength(typed);
  ZavuvivivuSequence* sequence = ZavuvivivuSequence::factory(type, MThread::getCorrObjConsArgs(thread), n, true);
  ElementBuffer<J> elements(api, typed, false);
  for (jsize i = 0; i < n; ++i) (*sequence)[i] = Primitive<J>::from(elements[i]);
  return ZavuvivivuValue::fromObject(sequence);
}

// --- object arrays ---

JavaValue newObjectArray(const JAPI& api, const Global<java::details::APIs::Class>& cls, jsize n) {
  if (cls.isNull()) throw java::JAPIException("Trying to create array from null class");
  JavaValue out = owned(api, api.env()->NewObjectArray(n, static_cast<jclass>(cls.get()), nullptr));
  throwPending(api);
  return out;
}

// Elements of a sequence into a new object array, each by elementDisc.
JavaValue convertObjectSequence(const JAPI& api, const Global<java::details::APIs::Class>& cls, ZavuvivivuType* element,
                                const P::disc_e& elementDisc, ZavuvivivuSequence* sequence, jsize n) {
  JavaValue out = newObjectArray(api, cls, n);
  for (jsize i = 0; i < n; ++i) {
    JavaValue item = JPluginMethodBase::convert(api, element, elementDisc, &(*sequence)[i], 0);
    api.env()->SetObjectArrayElement(static_cast<jobjectArray>(out.value.l), i, item.value.l);
    throwPending(api);
  }
  return out;
}

// A sequence argument as a Java array, by its element type.
JavaValue convertSequenceArgument(const JAPI& api, ZavuvivivuType* type, const P::disc_e& disc, ZavuvivivuValue value) {
  auto* sequenceType = dynamic_cast<ZavuvivivuSequenceType*>(type);
  auto* sequence = static_cast<ZavuvivivuSequence*>(value.o);
  if (sequenceType == nullptr || sequence == nullptr) return JavaValue();
  ZavuvivivuType* element = sequenceType->getElementType();
  const auto n = static_cast<jsize>(sequence->size());
  if (element == ZavuvivivuType::integerType) return convertSequence<jlong>(api, sequence, n);
  if (element == ZavuvivivuType::decimalType) {
    if (disc == P::DISC_BIGDECIMAL_ARRAY) {
      return convertObjectSequence(api, JAPI::bigDecimalClass, element, P::DISC_BIGDECIMAL, sequence, n);
    }
    return convertObjectSequence(api, JAPI::numberClass, element, P::DISC_NUMBER, sequence, n);
  }
  if (element == ZavuvivivuType::floatType) return convertSequence<jdouble>(api, sequence, n);
  if (element == ZavuvivivuType::boolType) return convertSequence<jboolean>(api, sequence, n);
  if (element == ZavuvivivuType::stringType) {
    return convertObjectSequence(api, JAPI::stringClass, element, P::DISC_STRING, sequence, n);
  }
  const P::disc_e elementDisc = jplugin::details::getDisc(element);
  if (elementDisc == P::DISC_CHANNEL || elementDisc == P::DISC_OBJECT || elementDisc == P::DISC_CONTEXT ||
      elementDisc == P::DISC_ARRAY) {
    return convertObjectSequence(api, JAPI::objectClass, element, elementDisc, sequence, n);
  }
  return JavaValue();
}

[[noreturn]] void rethrowAsRoz(MThread* thread) {
  try {
    throw;
  } catch (const java::JavaException& e) {
    const std::string type = "PluginException:" + e.className;
    if (e.throwable.isNull()) throw InterpreterRuntimeException(e.message, type, thread, nullptr, nullptr);
    JAPI api = JAPI::getEnv(nullptr, false);
    Local<Object> trace =
        Method<Local<Object>, MethodCategory::Instance>::Bound(api, e.throwable.get(), JAPI::throwable_getStackTrace)();
    throw InterpreterRuntimeExceptionException<Global<Object>>(Global<Object>(trace), e.message, type, thread, nullptr,
                                                                0u);
  } catch (const std::exception& e) {
    throw MethodRuntimeError(e.what(), "PluginException");
  }
}

}  // namespace

namespace jplugin::details {

void throwPending(const JAPI& api) {
  if (api.env()->ExceptionCheck()) JAPI::transformExceptionImpl(api);
}

jint checkedInt(int64_t value) {
  if (value < INT32_MIN || value > INT32_MAX) {
    char text[96];
    std::snprintf(text, sizeof text, "Integer %ld is out of range for a Java int parameter", static_cast<long>(value));
    throw MethodRuntimeError(text, "PluginException");
  }
  return static_cast<jint>(value);
}

}  // namespace jplugin::details

JPluginMethodBase::JPluginMethodBase(ZavuvivivuJavaPluginType* plugin, const char* name, unsigned paramCount,
                                     ZavuvivivuType* returnType, ZavuvivivuType* const* params, jmethodID methodId,
                                     ParamDiscs discs, bool blocking)
    : ZavuvivivuMethod(plugin, name, paramCount, returnType, params, true, true, nullptr, nullptr, nullptr, false),
      methodId_(methodId),
      plugin_(plugin),
      paramDiscs_(std::move(discs)),
      blocking_(blocking) {
  pluginCall = true;
}

JPluginMethodBase::~JPluginMethodBase() = default;

ZavuvivivuMethod::CallResult JPluginMethodBase::methodImplementation(MThread* thread, ZavuvivivuValue* args) {
  try {
    return {nullptr, callInState(thread, args)};
  } catch (...) {
    rethrowAsRoz(thread);
  }
}

ZavuvivivuValue JPluginMethodBase::callInState(MThread* thread, ZavuvivivuValue* args) {
  Context* context = thread == nullptr ? nullptr : thread->getContext();
  SchedulableQueue::AutoThreadNonpreemptiveCaller guard(context, blocking_);
  AutoCallKind marked(context, Context::kCallingPlugin);
  jplugin::AutoContext state(context, &guard, plugin_->getPluginClass());
  jplugin::CallStateScope published(state);
  return callMethod(thread, args);
}

void JPluginMethodBase::convertArgs(const JAPI& api, ZavuvivivuValue* args, jplugin::ValueList& list) {
  ZavuvivivuDynamicCallableType* signature = getCallableType();
  for (unsigned i = 0; i < list.values.size(); ++i) {
    list.holders.push_back(convert(api, signature->getParamType(i), (*paramDiscs_)[i], args, i));
    list.values[i] = list.holders.back().value;
  }
}

JavaValue JPluginMethodBase::convert(const JAPI& api, ZavuvivivuType* type, const disc_e& disc, ZavuvivivuValue* args,
                                     uint64_t index) {
  const ZavuvivivuValue value = args[index];
  JavaValue out;
  switch (disc) {
    case P::DISC_STRING: {
      const char* text = value.o == nullptr ? nullptr : static_cast<ZavuvivivuString*>(value.o)->getText();
      if (text == nullptr) return out;
      JavaValue made = owned(api, api.env()->NewStringUTF(text));
      throwPending(api);
      return made;
    }
    case P::DISC_INT: out.value.i = jplugin::details::checkedInt(value.i); return out;
    case P::DISC_DOUBLE: out.value.d = value.f; return out;
    case P::DISC_LONG: out.value.j = value.i; return out;
    case P::DISC_BOOLEAN: out.value.z = value.asBool() ? JNI_TRUE : JNI_FALSE; return out;
    case P::DISC_ARRAY:
    case P::DISC_BIGDECIMAL_ARRAY: return convertSequenceArgument(api, type, disc, value);
    case P::DISC_OBJECT: return chunkArgument(value);
    case P::DISC_CONTEXT: return holding(newContext(api, static_cast<ZavuvivivuContext*>(value.o)));
    case P::DISC_NUMBER: return holding(numberFromDecimal(api, value));
    case P::DISC_CHANNEL: return holding(newChannel(api, static_cast<ZavuvivivuChannel*>(value.o)));
    case P::DISC_BIGDECIMAL: return holding(bdFromDecimal(api, value));
    default: return out;
  }
}

ZavuvivivuValue JPluginMethodBase::createSequence(const JAPI& api, MThread* thread, ZavuvivivuSequenceType* type,
                                                  Local<Object>&& array) {
  if (array.isNull()) throw std::runtime_error(kNullArray);
  ZavuvivivuType* element = type->getElementType();
  if (element == ZavuvivivuType::integerType) return createPrimitiveSequence<jlong>(api, thread, type, array);
  if (element == ZavuvivivuType::floatType) return createPrimitiveSequence<jdouble>(api, thread, type, array);
  if (element == ZavuvivivuType::boolType) return createPrimitiveSequence<jboolean>(api, thread, type, array);
  ZavuvivivuValue result;
  type->initialise(result, MThread::getCorrObjConsArgs(thread));
  auto* sequence = static_cast<ZavuvivivuSequence*>(result.o);
  auto* nested = dynamic_cast<ZavuvivivuSequenceType*>(element);
  const bool objects = element == ZavuvivivuType::stringType || element == ZavuvivivuType::decimalType ||
                       element == ZavuvivivuType::chunkType || element == ZavuvivivuType::contextType ||
                       element == ZavuvivivuType::channelType || nested != nullptr;
  if (!objects) return result;
  const auto typed = static_cast<jobjectArray>(array.get());
  const jsize n = api.env()->GetArrayLength(typed);
  sequence->setSize(thread, n, false);
  for (jsize i = 0; i < n; ++i) {
    jobject raw = api.env()->GetObjectArrayElement(typed, i);
    ZavuvivivuValue value;
    if (element == ZavuvivivuType::stringType) {
      Local<String> text(static_cast<jstring>(raw), &api, true);
      throwPending(api);
      value = ZavuvivivuValue::fromObject(
          ZavuvivivuString::create(text.getString(), MThread::getCorrObjConsArgs(thread), false));
      sequence->set(i, value, thread, false);
      continue;
    }
    Local<Object> item(raw, &api, true);
    throwPending(api);
    if (element == ZavuvivivuType::decimalType) {
      value = decimalFromNumber(api, thread, item);
    } else if (element == ZavuvivivuType::chunkType) {
      value = ZavuvivivuValue::fromObject(chunkOf(plugin_, thread, item));
    } else if (element == ZavuvivivuType::contextType) {
      value = ZavuvivivuValue::fromObject(contextFromJava(api, thread, item.get()));
    } else if (element == ZavuvivivuType::channelType) {
      value = ZavuvivivuValue::fromObject(channelFromJava(api, thread, item.get()));
    } else {
      value = createSequence(api, thread, nested, std::move(item));
    }
    sequence->set(i, value, thread, false);
  }
  return result;
}

jclass JPluginMethodBase::receiver() const {
  if (methodId_ == nullptr) throw java::JAPIException("Trying to bind uninitialized method");
  if (plugin_ == nullptr || plugin_->getPluginClass().isNull()) {
    throw java::JAPIException("Trying to bind method to null instance");
  }
  return static_cast<jclass>(plugin_->getPluginClass().get());
}

Local<Object> JPluginMethodBase::callObject(const JAPI& api, const jplugin::ValueList& list) {
  const jclass cls = receiver();
  Local<Object> result(api.env()->CallStaticObjectMethodA(cls, methodId_, list.values.data()), &api, true);
  throwPending(api);
  return result;
}

template <typename T, ZavuvivivuJavaPluginType::disc_e disc>
ZavuvivivuValue JPluginMethod<T, disc>::callMethod(MThread* thread, ZavuvivivuValue* args) {
  JAPI api = JAPI::getEnv("PluginMethod", false);
  jplugin::ValueList list(static_cast<unsigned>(getParamDiscs()->size()));
  convertArgs(api, args, list);
  JNIEnv* env = api.env();
  const jvalue* values = list.values.data();
  const jmethodID id = getMethodId();
  if constexpr (std::is_void_v<T>) {
    env->CallStaticVoidMethodA(receiver(), id, values);
    throwPending(api);
    return ZavuvivivuValue();
  } else if constexpr (std::is_same_v<T, int>) {
    const jint result = env->CallStaticIntMethodA(receiver(), id, values);
    throwPending(api);
    return ZavuvivivuValue::fromInt(result);
  } else if constexpr (std::is_same_v<T, long>) {
    const jlong result = env->CallStaticLongMethodA(receiver(), id, values);
    throwPending(api);
    return ZavuvivivuValue::fromInt(result);
  } else if constexpr (std::is_same_v<T, double>) {
    const jdouble result = env->CallStaticDoubleMethodA(receiver(), id, values);
    throwPending(api);
    return ZavuvivivuValue::fromFloat(result);
  } else if constexpr (std::is_same_v<T, unsigned char>) {
    const jboolean result = env->CallStaticBooleanMethodA(receiver(), id, values);
    throwPending(api);
    return ZavuvivivuValue::fromBool(result != 0);
  } else if constexpr (std::is_same_v<T, Local<String>>) {
    const jclass cls = receiver();
    Local<String> text(static_cast<jstring>(env->CallStaticObjectMethodA(cls, id, values)), &api, true);
    throwPending(api);
    return ZavuvivivuValue::fromObject(
        ZavuvivivuString::create(text.getString(), MThread::getCorrObjConsArgs(thread), false));
  } else {
    Local<Object> result = callObject(api, list);
    if constexpr (disc == P::DISC_ARRAY) {
      auto* type = dynamic_cast<ZavuvivivuSequenceType*>(getCallableType()->getReturnType());
      return createSequence(api, thread, type, std::move(result));
    } else if constexpr (disc == P::DISC_OBJECT) {
      return ZavuvivivuValue::fromObject(chunkOf(getPlugin(), thread, result));
    } else if constexpr (disc == P::DISC_CONTEXT) {
      return ZavuvivivuValue::fromObject(contextFromJava(api, thread, result.get()));
    } else if constexpr (disc == P::DISC_NUMBER) {
      return decimalFromNumber(api, thread, result);
    } else {
      static_assert(disc == P::DISC_CHANNEL, "no other kind of object result");
      return ZavuvivivuValue::fromObject(channelFromJava(api, thread, result.get()));
    }
  }
}

#define VQ_JPLUGIN_INSTANCE(T, D) template class JPluginMethod<T, D>;
VQ_JPLUGIN_METHODS(VQ_JPLUGIN_INSTANCE)
#undef VQ_JPLUGIN_INSTANCE

}  // namespace com::veloq::zavuvivivu
