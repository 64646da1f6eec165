// The plug-in type of a Java class: loading, method discovery and unloading
// (see ZavuvivivuJavaPluginType.h).
#include "java/plugins/ZavuvivivuJavaPluginType.h"

#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "execution/ForeignStackWalks.h"
#include "java/plugins/ChannelPlugin.h"
#include "java/plugins/ContextPlugin.h"
#include "java/plugins/JPluginCallState.h"
#include "java/plugins/JPluginMethod.h"
#include "java/plugins/JavaAnnotations.h"
#include "java/plugins/ZavuvivivuPlugin.h"
#include "java/plugins/ZavuvivivuPluginEventHandler.h"
#include "javalink/JAPI.h"
#include "javalink/JavaException.h"
#include "javalink/JavaMethod.h"
#include "plugins/PluginStackWalks.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuSequenceType.h"

namespace com::veloq::zavuvivivu {

namespace {

using java::FieldCategory;
using java::MethodCategory;
using java::details::Field;
using java::details::Global;
using java::details::JAPI;
using java::details::Local;
using java::details::Method;
using java::details::APIs::Class;
using java::details::APIs::Object;
using java::details::APIs::String;
using logging::LoggingService;
using disc_e = ZavuvivivuJavaPluginType::disc_e;
using disc_t = ZavuvivivuJavaPluginType::disc_t;

using ObjectCall = Method<Local<Object>, MethodCategory::Instance>::Bound;
using StringCall = Method<Local<String>, MethodCategory::Instance>::Bound;
using IntCall = Method<int, MethodCategory::Instance>::Bound;
using BoolCall = Method<unsigned char, MethodCategory::Instance>::Bound;

constexpr const char kCallbackClass[] = "com.veloq.epl.plugin.annotation.Callback";
// These are JNI descriptors: no parameters, then the result type. This one fits
// getDeclaredAnnotations of both Class and Method, whose IDs are still looked up separately
// because a method ID belongs to its class.
constexpr const char kAnnotationsSig[] = "()[Ljava/lang/annotation/Annotation;";
constexpr const char kTextSig[] = "()Ljava/lang/String;";

using jplugin::details::throwPending;

// The ID of a method of a class that is not in the wrapper's cache.
jmethodID methodOf(const JAPI& api, jclass cls, const char* name, const char* sig) {
  // A failed lookup returns null and leaves a Java exception pending. Throwing it here means that
  // callers never see a null ID.
  jmethodID id = api.env()->GetMethodID(cls, name, sig);
  throwPending(api);
  return id;
}

// An index outside the array leaves a Java exception pending, which becomes a C++ throw; a null
// result therefore means that the element itself is null.
Local<Object> element(const JAPI& api, jobject array, jsize index) {
  Local<Object> item(api.env()->GetObjectArrayElement(static_cast<jobjectArray>(array), index), &api, true);
  throwPending(api);
  return item;
}

// The array must not be null: JNI's GetArrayLength does not check for it.
jsize lengthOf(const JAPI& api, jobject array) { return api.env()->GetArrayLength(static_cast<jarray>(array)); }

// Two JNI references to one class may differ as pointers, so identity has to be asked of the
// virtual machine.
bool same(const JAPI& api, jobject a, const Global<Class>& b) { return api.env()->IsSameObject(a, b.get()) != 0; }

// A null Java string becomes an empty one, so a throwable without a message can still be reported.
std::string textOf(const Local<String>& text) { return text.isNull() ? std::string() : std::string(text.getString()); }

std::string className(const JAPI& api, jclass cls) { return textOf(StringCall(api, cls, JAPI::class_getName)()); }

// An array parameter whose components are BigDecimal arrays would get
// Number arrays (NaN as a Double) at the inner levels: refused.
bool nestsBigDecimalArrays(const disc_t& d) {
  // The walk starts at the element, not at d itself. BigDecimal[] passes, as its element is a
  // plain BigDecimal; BigDecimal[][] is refused, as its element is already a BigDecimal array.
  for (const disc_t* at = d.element.get(); at != nullptr; at = at->element.get()) {
    if (at->disc == ZavuvivivuJavaPluginType::DISC_BIGDECIMAL_ARRAY) return true;
  }
  return false;
}

// An initialiser's failure is reported as what caused it.
[[noreturn]] void throwCause(const JAPI& api, const java::JavaException& error) {
  Local<Class> throwable = api.findClass("java.lang.Throwable");
  jmethodID getCause = methodOf(api, throwable.get(), "getCause", "()Ljava/lang/Throwable;");
  Local<Object> cause = ObjectCall(api, error.throwable.get(), getCause)();
  // An error without a cause is thrown as it came, so something is thrown on every path.
  if (cause.isNull()) throw error;
  Local<Object> causeClass = ObjectCall(api, cause.get(), JAPI::object_getClass)();
  // The class arrives typed as an Object while JavaException takes a Class, so `typed` gets a new
  // local reference of its own instead of sharing the one that causeClass holds.
  Local<Class> typed(static_cast<jclass>(api.env()->NewLocalRef(causeClass.get())), &api, true);
  const std::string name = className(api, typed.get());
  const std::string message = textOf(StringCall(api, cause.get(), JAPI::throwable_getMessage)());
  throw java::JavaException(message, name, typed, cause);
}

JPluginMethodBase* makeMethod(disc_e result, ZavuvivivuJavaPluginType* plugin, const char* name, unsigned n,
                              ZavuvivivuType* returnType, ZavuvivivuType* const* params, jmethodID id,
                              JPluginMethodBase::ParamDiscs discs, bool blocking) {
  using P = ZavuvivivuJavaPluginType;
  using JString = Local<String>;
  using JObject = Local<Object>;
  // The tag is a null pointer used only for its type, which selects the template instance; it is
  // never dereferenced. Since discs is moved from, make may run only once per call, as the switch
  // below ensures.
  auto make = [&](auto* tag) -> JPluginMethodBase* {
    using M = std::remove_pointer_t<decltype(tag)>;
    return new M(plugin, name, n, returnType, params, id, std::move(discs), blocking);
  };
  // Primitive and string results need no discriminator in the template, because T already tells
  // them apart; object results do. BigDecimal shares the Number instance, and BigDecimal[] that of
  // the other arrays. Each pair used here must also be listed in VQ_JPLUGIN_METHODS.
  switch (result) {
    case P::DISC_STRING: return make(static_cast<JPluginMethod<JString, P::DISC_NONE>*>(nullptr));
    case P::DISC_INT: return make(static_cast<JPluginMethod<int, P::DISC_NONE>*>(nullptr));
    case P::DISC_DOUBLE: return make(static_cast<JPluginMethod<double, P::DISC_NONE>*>(nullptr));
    case P::DISC_LONG: return make(static_cast<JPluginMethod<long, P::DISC_NONE>*>(nullptr));
    case P::DISC_BOOLEAN: return make(static_cast<JPluginMethod<unsigned char, P::DISC_NONE>*>(nullptr));
    case P::DISC_VOID: return make(static_cast<JPluginMethod<void, P::DISC_NONE>*>(nullptr));
    case P::DISC_ARRAY:
    case P::DISC_BIGDECIMAL_ARRAY: return make(static_cast<JPluginMethod<JObject, P::DISC_ARRAY>*>(nullptr));
    case P::DISC_OBJECT: return make(static_cast<JPluginMethod<JObject, P::DISC_OBJECT>*>(nullptr));
    case P::DISC_CONTEXT: return make(static_cast<JPluginMethod<JObject, P::DISC_CONTEXT>*>(nullptr));
    case P::DISC_NUMBER:
    case P::DISC_BIGDECIMAL: return make(static_cast<JPluginMethod<JObject, P::DISC_NUMBER>*>(nullptr));
    case P::DISC_CHANNEL: return make(static_cast<JPluginMethod<JObject, P::DISC_CHANNEL>*>(nullptr));
    default: throw std::runtime_error("invalid result type");
  }
}

// Sets the thread's context class loader to the system class loader when it
// goes, whether or not the load succeeded.
class SystemLoaderOnExit {
 public:
  // Holds api by reference, so the JAPI object must outlive this guard.
  explicit SystemLoaderOnExit(const JAPI& api) : api_(api) {}
  ~SystemLoaderOnExit() {
    // Nothing may leave a destructor: an exception escaping here would end the process, above all
    // while a failed load is already unwinding. A failure to restore is therefore only logged.
    try {
      JAPI::setupThread(api_.env(), JAPI::systemClassLoader, false);
    } catch (const std::exception& e) {
      engineLog(LoggingService::WARN, "Unable to restore the system class loader: %s", e.what());
    }
  }
  SystemLoaderOnExit(const SystemLoaderOnExit&) = delete;
  SystemLoaderOnExit& operator=(const SystemLoaderOnExit&) = delete;

 private:
  const JAPI& api_;
};

}  // namespace

ZavuvivivuJavaPluginType::ZavuvivivuJavaPluginType(const std::string& name, LocalClass&& pluginClass,
                                                   const std::string& description)
    : ZavuvivivuPluginType(name, true) {
  JAPI api = JAPI::getEnv("ZavuvivivuJavaPluginType", false);
  try {
    // Every failure inside leaves as a ZavuvivivuException of type "PluginException" that names
    // the plug-in. The JavaException handler stands before the general one because only it can log
    // a Java stack trace.
    loadPlugin(api, name, std::move(pluginClass), description);
  } catch (const java::JavaException& e) {
    if (engineLogEnabled(LoggingService::WARN)) {
      std::string trace;
      // Reading the trace calls Java again and can fail too. That failure's text then takes the
      // trace's place, and the load error below is still the one thrown.
      try {
        trace = textOf(e.getStackTrace(api));
      } catch (const std::exception& unreadable) {
        trace = unreadable.what();
      }
      engineLog(LoggingService::WARN, "Failed to load Java plugin %s: %s", name.c_str(), trace.c_str());
    }
    throw ZavuvivivuException("Failed to load Java plugin " + name + ": " + e.what(), "PluginException");
  } catch (const std::exception& e) {
    throw ZavuvivivuException("Failed to load Java plugin " + name + ": " + e.what(), "PluginException");
  }
}

// Here the name is also the Java class to look up, and failures are thrown without logging a
// trace.
ZavuvivivuJavaPluginType::ZavuvivivuJavaPluginType(const std::string& name) : ZavuvivivuPluginType(name, false) {
  JAPI api = JAPI::getEnv("ZavuvivivuJavaPluginType", false);
  try {
    loadPlugin(api, name);
  } catch (const std::exception& e) {
    throw ZavuvivivuException("Failed to load Java plugin " + name + ": " + e.what(), "PluginException");
  }
}

// Runs unload even if shutdown() already did, so unload has to bear a second call.
ZavuvivivuJavaPluginType::~ZavuvivivuJavaPluginType() { unload(); }

void ZavuvivivuJavaPluginType::loadPlugin(const JAPI& api, const std::string& name) {
  // This must come before findClass, which needs an environment; the overload called next repeats
  // the test for the constructor that brings its own class.
  if (api.env() == nullptr) throw std::runtime_error("no Java virtual machine is running");
  loadPlugin(api, name, api.findClass(name.c_str()), "");
}

void ZavuvivivuJavaPluginType::loadPlugin(const JAPI& api, const std::string& name, LocalClass&& cls,
                                          const std::string& description) {
  JNIEnv* env = api.env();
  if (env == nullptr) throw std::runtime_error("no Java virtual machine is running");
  // The class is needed across calls and threads, where a local reference is no longer valid, so
  // it is kept in a member reference before anything else uses it.
  pluginClass_ = ClassRef(cls);
  classLoader_ = Global<Object>(ObjectCall(api, pluginClass_.get(), JAPI::class_getClassLoader)());
  // Declared before the loader is switched, so the system loader is set again even if setupThread
  // itself throws.
  SystemLoaderOnExit restore(api);
  JAPI::setupThread(env, classLoader_, true);
  // Natives that static initialisers call during discovery file what they
  // do under the plug-in class.
  jplugin::AutoContext state(nullptr, nullptr, pluginClass_);
  jplugin::CallStateScope published(state);

  jmethodID getDeclaredMethods =
      methodOf(api, JAPI::classClass.get(), "getDeclaredMethods", "()[Ljava/lang/reflect/Method;");
  // getDeclaredMethods returns methods of every visibility, static or not, but none that are
  // inherited. createMethods does the filtering.
  Local<Object> methods = ObjectCall(api, pluginClass_.get(), getDeclaredMethods)();

  const Local<Class> noBlock = api.findClass(jplugin::kNoBlockAnnotation);
  const jmethodID getDeclaredAnnotations =
      methodOf(api, JAPI::classClass.get(), "getDeclaredAnnotations", kAnnotationsSig);
  // Blocking is the default; the annotation takes it away. With NoBlock on the class this is
  // false, and the `&&` in createMethods then makes each of its methods non-blocking.
  const bool classBlocking =
      !jplugin::declaresAnnotation(api, pluginClass_.get(), getDeclaredAnnotations, noBlock.get());

  createMethods(api, name, methods, classBlocking);

  const std::string classText = textOf(StringCall(api, pluginClass_.get(), JAPI::object_toString)());
  if (description.empty()) {
    engineLog(LoggingService::INFO, "Loaded Java plugin %s [%s]", name.c_str(), classText.c_str());
  } else {
    engineLog(LoggingService::INFO, "Loaded Java plugin %s (%s) [%s]", name.c_str(), description.c_str(),
              classText.c_str());
  }
  // Without a description, as when loading by class name, the plug-in's name stands in for the
  // library file name.
  setLibraryFileName(description.empty() ? name : description);
}

void ZavuvivivuJavaPluginType::createMethods(const JAPI& api, const std::string& name, const LocalObject& methods,
                                             bool classBlocking) {
  Local<Class> methodClass = api.findClass("java.lang.reflect.Method");
  Local<Class> modifierClass = api.findClass("java.lang.reflect.Modifier");
  JNIEnv* env = api.env();
  // The modifier bits are read from Java's own constants instead of being repeated here.
  auto modifier = [&](const char* field) {
    jfieldID id = env->GetStaticFieldID(modifierClass.get(), field, "I");
    throwPending(api);
    return Field<int, FieldCategory::Static>::Bound(api, modifierClass.get(), id).get();
  };
  const int kPublic = modifier("PUBLIC");
  const int kStatic = modifier("STATIC");
  const jmethodID getName = methodOf(api, methodClass.get(), "getName", kTextSig);
  const jmethodID getModifiers = methodOf(api, methodClass.get(), "getModifiers", "()I");
  const jmethodID getReturnType = methodOf(api, methodClass.get(), "getReturnType", "()Ljava/lang/Class;");
  const jmethodID getParameterTypes = methodOf(api, methodClass.get(), "getParameterTypes", "()[Ljava/lang/Class;");
  const jmethodID getDeclaredAnnotations = methodOf(api, methodClass.get(), "getDeclaredAnnotations", kAnnotationsSig);

  const jsize count = lengthOf(api, methods.get());
  engineLog(LoggingService::DEBUG, "Loading java plugin %s, inspecting %d methods", name.c_str(),
            static_cast<int>(count));

  // The element and its name; null when either cannot be had (a missing
  // class ends the load).
  auto named = [&](jsize i, std::string& methodName) -> LocalObject {
    // Used by both passes below, so a method whose name cannot be read is left out of both.
    // NoClassDefFoundError needs its own handler first, or the general one would swallow it and
    // the load would go on.
    try {
      LocalObject method = element(api, methods.get(), i);
      methodName = textOf(StringCall(api, method.get(), getName)());
      return method;
    } catch (const java::NoClassDefFoundError&) {
      throw;
    } catch (const std::exception& e) {
      engineLog(LoggingService::DEBUG, "Ignoring method: %s", e.what());
      return LocalObject();
    }
  };

  // Overloading: every declared method of a name shares the fate of the
  // others, whatever their modifiers.
  std::map<std::string, bool> usable;
  // Overloads have to be found before any method is added, since a later element can rule out an
  // earlier one. For three methods named f, the first adds f as usable, the second sets it to
  // false and warns, and the third finds it false and stays silent.
  for (jsize i = 0; i < count; ++i) {
    std::string methodName;
    if (named(i, methodName).isNull()) continue;
    auto [at, added] = usable.emplace(methodName, true);
    if (!added && at->second) {
      at->second = false;
      engineLog(LoggingService::WARN,
                "Found overloaded method `%s' on plugin. Overloading is not supported in ROZ, ignoring it",
                methodName.c_str());
    }
  }

  bool takesChunks = false;
  for (jsize i = 0; i < count; ++i) {
    std::string methodName;
    LocalObject method = named(i, methodName);
    if (method.isNull()) continue;
    auto at = usable.find(methodName);
    if (at == usable.end() || !at->second) {
      engineLog(LoggingService::DEBUG, "Ignoring method `%s': overloaded", methodName.c_str());
      continue;
    }
    // A failure in this block normally costs only the one method: it is logged at debug level and
    // the loop goes on. Two failures end the whole load, a missing class and a failed static
    // initialiser.
    try {
      const int modifiers = IntCall(api, method.get(), getModifiers)();
      // Both bits must be set. In Java PUBLIC is 1 and STATIC is 8, so a public static final
      // method (1 + 8 + 16 = 25) passes, while a public instance method (1) gives 1 & 8 = 0 and is
      // skipped.
      if ((modifiers & kPublic) == 0 || (modifiers & kStatic) == 0) continue;
      Local<Object> returned = ObjectCall(api, method.get(), getReturnType)();
      const auto resultClass = static_cast<jclass>(returned.get());
      // An unsupported result type throws here, before the parameters are looked at.
      const disc_t result = getZavuvivivuType(api, resultClass);

      Local<Object> params = ObjectCall(api, method.get(), getParameterTypes)();
      const jsize n = lengthOf(api, params.get());
      std::vector<ZavuvivivuType*> types(n);
      // Shared because the method object keeps the list as a shared pointer to const; it is filled
      // completely before being handed over.
      auto discs = std::make_shared<std::vector<disc_e>>(n);
      for (jsize p = 0; p < n; ++p) {
        Local<Object> param = element(api, params.get(), p);
        const disc_t d = getZavuvivivuType(api, static_cast<jclass>(param.get()));
        if (d.disc == DISC_OBJECT) takesChunks = true;
        if (nestsBigDecimalArrays(d)) {
          throw std::runtime_error("invalid type: " + className(api, static_cast<jclass>(param.get())));
        }
        types[p] = d.type;
        (*discs)[p] = d.disc;
      }
      // Types that getZavuvivivuType accepts can still fail here. For int[] the signature builder
      // throws, so a method with such a parameter is ignored.
      const std::string sig = getSignature(api, static_cast<jobjectArray>(params.get()), resultClass);
      engineLog(LoggingService::DEBUG, "Found method `%s' with sig `%s'", methodName.c_str(), sig.c_str());

      const bool blocking = !jplugin::declaresAnnotation(api, method.get(), getDeclaredAnnotations,
                                                         api.findClass(jplugin::kNoBlockAnnotation).get());
      // Reached only by public static methods that are not overloaded. An installed shutdown
      // callback is still added below as an ordinary method.
      processCallbacks(api, method.get(), methodName, sig);

      // This lookup initialises the Java class if that has not happened yet, so the plug-in's
      // static initialisers may run here. That is why loadPlugin publishes a call state first and
      // why an ExceptionInInitializerError is expected below.
      jmethodID id = env->GetStaticMethodID(static_cast<jclass>(pluginClass_.get()), methodName.c_str(), sig.c_str());
      throwPending(api);
      // A void method passes a null result type. discs is moved away here and must not be used
      // afterwards.
      addMethod(makeMethod(result.disc, this, methodName.c_str(), static_cast<unsigned>(n), result.type, types.data(),
                           id, std::move(discs), blocking && classBlocking));
    } catch (const java::NoClassDefFoundError&) {
      throw;
    } catch (const java::JavaException& e) {
      // A class whose initialiser failed cannot be used, so this is not treated as one bad method:
      // throwCause ends the load with the underlying error.
      if (e.className == "java.lang.ExceptionInInitializerError") throwCause(api, e);
      engineLog(LoggingService::DEBUG, "Ignoring method `%s': %s", methodName.c_str(), e.what());
    } catch (const std::exception& e) {
      engineLog(LoggingService::DEBUG, "Ignoring method `%s': %s", methodName.c_str(), e.what());
    }
  }
  // Chunks cannot be persisted: neither can monitors that pass them.
  if (takesChunks) setNotPersistable();
}

void ZavuvivivuJavaPluginType::processCallbacks(const JAPI& api, jobject method, const std::string& name,
                                                const std::string& sig) {
  Local<Class> callback = api.findClass(kCallbackClass);
  // Annotation members are read as methods. The descriptor names a nested enum, hence the `$`, and
  // it must match the Java declaration exactly or the lookup throws and the method being processed
  // is ignored.
  const jmethodID type = methodOf(api, callback.get(), "type", "()Lcom/veloq/epl/plugin/annotation/Callback$CBType;");
  Local<Class> enumClass = api.findClass("java.lang.Enum");
  const jmethodID enumName = methodOf(api, enumClass.get(), "name", kTextSig);
  Local<Class> methodClass = api.findClass("java.lang.reflect.Method");
  const jmethodID getDeclaredAnnotations = methodOf(api, methodClass.get(), "getDeclaredAnnotations", kAnnotationsSig);
  auto install = [&](const Local<Object>& annotation) {
    // The constant is compared by its name, read through java.lang.Enum, so no reference to the
    // enum's own constants is needed. Kinds other than SHUTDOWN are passed over without a message.
    Local<Object> constant = ObjectCall(api, annotation.get(), type)();
    const std::string kind = textOf(StringCall(api, constant.get(), enumName)());
    if (kind != "SHUTDOWN") return;
    // The first callback with a fitting signature wins. One with a wrong signature, such as
    // "(J)V", leaves the slot free for a later method. Java promises no order for
    // getDeclaredMethods, so a plug-in with two callbacks cannot count on which one is kept.
    if (shutdownMethod_ != nullptr) {
      engineLog(LoggingService::WARN, "Ignoring duplicate callback `%s' on method `%s'.", kind.c_str(), name.c_str());
    } else if (sig == "()V") {
      engineLog(LoggingService::DEBUG, "Installing shutdown callback `%s' for plugin `%s'", name.c_str(),
                getPluginName().c_str());
      // The ID is valid as long as the class stays loaded, which pluginClass_ ensures. If the
      // lookup fails, the member is left null and the throw makes createMethods ignore the method.
      shutdownMethod_ = api.env()->GetStaticMethodID(static_cast<jclass>(pluginClass_.get()), name.c_str(), "()V");
      throwPending(api);
    } else {
      engineLog(LoggingService::WARN, "Ignoring callback `%s' on method `%s' because the signature is incorrect.",
                kind.c_str(), name.c_str());
    }
  };
  jplugin::forEachDeclaredAnnotation(api, method, getDeclaredAnnotations, callback.get(), install);
}

ZavuvivivuJavaPluginType::disc_t ZavuvivivuJavaPluginType::getZavuvivivuType(const JAPI& api, jclass cls) {
  // A null class reads as void, with a null ROZ type. Classes below are matched by identity, not
  // by inheritance: a java.lang.Integer is neither Object nor Number here and ends in the throw.
  if (cls == nullptr) return {nullptr, DISC_VOID, nullptr};
  if (same(api, cls, JAPI::stringClass)) return {ZavuvivivuType::stringType, DISC_STRING, nullptr};
  if (same(api, cls, JAPI::integerType)) return {ZavuvivivuType::integerType, DISC_INT, nullptr};
  if (same(api, cls, JAPI::longType)) return {ZavuvivivuType::integerType, DISC_LONG, nullptr};
  if (same(api, cls, JAPI::doubleType)) return {ZavuvivivuType::floatType, DISC_DOUBLE, nullptr};
  if (same(api, cls, JAPI::booleanType)) return {ZavuvivivuType::boolType, DISC_BOOLEAN, nullptr};
  if (same(api, cls, JAPI::voidType)) return {nullptr, DISC_VOID, nullptr};
  if (BoolCall(api, cls, JAPI::class_isArray)() != 0) {
    Local<Object> component = ObjectCall(api, cls, JAPI::class_getComponentType)();
    // Recursion describes arrays from the inside out. For double[][], double gives a float,
    // double[] a sequence of float, and the whole a sequence of sequences of float. The element
    // descriptions stay linked, which is what nestsBigDecimalArrays walks.
    auto element = std::make_shared<disc_t>(getZavuvivivuType(api, static_cast<jclass>(component.get())));
    ZavuvivivuType* sequence = ZavuvivivuSequenceType::getSequenceType(element->type, nullptr);
    // Only the level directly above BigDecimal gets the special discriminator: BigDecimal[][] is a
    // plain DISC_ARRAY whose element is DISC_BIGDECIMAL_ARRAY. Number[] is DISC_ARRAY, although
    // both element types map to decimal.
    return {sequence, element->disc == DISC_BIGDECIMAL ? DISC_BIGDECIMAL_ARRAY : DISC_ARRAY, element};
  }
  if (same(api, cls, JAPI::objectClass)) return {ZavuvivivuType::chunkType, DISC_OBJECT, nullptr};
  if (same(api, cls, jplugin::ContextPlugin::contextClass)) return {ZavuvivivuType::contextType, DISC_CONTEXT, nullptr};
  if (same(api, cls, jplugin::ChannelPlugin::channelClass)) return {ZavuvivivuType::channelType, DISC_CHANNEL, nullptr};
  if (same(api, cls, JAPI::bigDecimalClass)) return {ZavuvivivuType::decimalType, DISC_BIGDECIMAL, nullptr};
  if (same(api, cls, JAPI::numberClass)) return {ZavuvivivuType::decimalType, DISC_NUMBER, nullptr};
  throw std::runtime_error("invalid type: " + className(api, cls));
}

std::string ZavuvivivuJavaPluginType::getSig(const JAPI& api, jclass cls, bool inArray) {
  if (cls == nullptr || same(api, cls, JAPI::voidType)) return "V";
  // An int is accepted only outside arrays. As a component it matches none of the tests below and
  // reaches the final throw, whereas long[] gives "[J".
  if (!inArray && same(api, cls, JAPI::integerType)) return "I";
  if (same(api, cls, JAPI::longType)) return "J";
  if (same(api, cls, JAPI::doubleType)) return "D";
  if (same(api, cls, JAPI::booleanType)) return "Z";
  if (BoolCall(api, cls, JAPI::class_isArray)() != 0) {
    Local<Object> component = ObjectCall(api, cls, JAPI::class_getComponentType)();
    return "[" + getSig(api, static_cast<jclass>(component.get()), true);
  }
  // Primitive classes are not assignable to Object, so unsupported ones such as byte or char miss
  // this branch and throw.
  if (api.env()->IsAssignableFrom(cls, static_cast<jclass>(JAPI::objectClass.get()))) {
    std::string name = textOf(StringCall(api, cls, JAPI::class_getCanonicalName)());
    // JNI descriptors separate packages with slashes: java.lang.String becomes
    // "Ljava/lang/String;".
    for (char& c : name) {
      if (c == '.') c = '/';
    }
    return "L" + name + ";";
  }
  throw std::runtime_error("invalid argument type");
}

std::string ZavuvivivuJavaPluginType::getSignature(const JAPI& api, jobjectArray params, jclass result) {
  // For a method taking a long and a double[] and returning a String, this builds
  // "(J[D)Ljava/lang/String;". It must match the Java method exactly, as GetStaticMethodID looks
  // up by name and signature.
  std::string sig = "(";
  const jsize n = lengthOf(api, params);
  for (jsize i = 0; i < n; ++i) {
    Local<Object> param = element(api, params, i);
    sig += getSig(api, static_cast<jclass>(param.get()), false);
  }
  return sig + ")" + getSig(api, result, false);
}

void ZavuvivivuJavaPluginType::unload() {
  // Set before the shutdown callback runs and the event handlers are removed.
  setShuttingDown(true);
  engineLog(LoggingService::INFO, "Unloading plugin %s", getPluginName().c_str());
  try {
    JAPI api = JAPI::getEnv("~ZavuvivivuJavaPluginType", false);
    if (api.env() == nullptr) return;  // the virtual machine has gone, and with it the class
    // The callback runs while the plug-in's event handlers are still registered; they are erased
    // only afterwards. A failure inside it is caught there, so the handlers are erased all the
    // same.
    if (shutdownMethod_ != nullptr) runShutdownCallback(api);
    // The removed receivers go once the mutex is let go: a delivery in
    // progress may be subscribing meanwhile.
    auto gone = [this] {
      AutoMutex held(&jplugin::ZavuvivivuPlugin::handlerMutex);
      return jplugin::ZavuvivivuPlugin::handlers.eraseClass(pluginClass_);
    }();
  } catch (const std::exception& e) {
    // unload also runs from the destructor, so failures are logged and not thrown.
    engineLog(LoggingService::ERROR, "Unable to unload Java plugin %s: %s", getPluginName().c_str(), e.what());
  }
}

void ZavuvivivuJavaPluginType::runShutdownCallback(const JAPI& api) {
  // The name store's writer lock is held here: natives must not wait for
  // its reader side.
  jplugin::ShutdownCallbackScope marked;
  try {
    Method<void, MethodCategory::Static>::Bound(api, static_cast<jclass>(pluginClass_.get()), shutdownMethod_)();
    // Cleared after a successful call so that the unload from the destructor, following
    // shutdown(), does not run the callback again.
    shutdownMethod_ = nullptr;
  } catch (const std::exception& e) {
    // Every later named object still has to shut down.
    engineLog(LoggingService::ERROR, "Exception in shutdown callback of Java plugin %s: %s", getPluginName().c_str(),
              e.what());
  }
}

void ZavuvivivuJavaPluginType::shutdown() { unload(); }

void ZavuvivivuJavaPluginType::initNatives(const JAPI& api) {
  jplugin::ZavuvivivuPlugin::init(api);
  jplugin::ContextPlugin::init(api);
  jplugin::ChannelPlugin::init(api);
  // Java plug-in failures carry Java frames from now on.
  registerForeignStackWalk(&walkJavaStack);
}

namespace jplugin::details {

// The reverse of getZavuvivivuType, but with only the ROZ type to go by, so distinctions made on
// the Java side are lost: int and long both come back as DISC_LONG, BigDecimal and Number both as
// DISC_NUMBER.
ZavuvivivuJavaPluginType::disc_e getDisc(ZavuvivivuType* type) {
  using P = ZavuvivivuJavaPluginType;
  if (type == nullptr) return P::DISC_NONE;
  if (type == ZavuvivivuType::integerType) return P::DISC_LONG;
  if (type == ZavuvivivuType::decimalType) return P::DISC_NUMBER;
  if (type == ZavuvivivuType::floatType) return P::DISC_DOUBLE;
  if (type == ZavuvivivuType::boolType) return P::DISC_BOOLEAN;
  if (type == ZavuvivivuType::stringType) return P::DISC_STRING;
  if (type == ZavuvivivuType::chunkType) return P::DISC_OBJECT;
  if (type == ZavuvivivuType::channelType) return P::DISC_CHANNEL;
  if (type == ZavuvivivuType::contextType) return P::DISC_CONTEXT;
  // The types above are single shared objects and compare by pointer. There are many sequence
  // types, one for each element type, so these are recognised by their C++ class.
  if (dynamic_cast<ZavuvivivuSequenceType*>(type) != nullptr) return P::DISC_ARRAY;
  return P::DISC_NONE;
}

}  // namespace jplugin::details

}  // namespace com::veloq::zavuvivivu
