// The injection of a Java application: the Java half (the application
// object of the framework, which reads the archive and is its class loader)
// is made first; the event types its descriptors define are compiled in
// dependency order, its plug-ins loaded, and the engine's application object
// made last. Once the Java half exists, every failure destroys it again
// before the failure leaves.
#include <jni.h>

#include <string>
#include <vector>

#include "compiler/ZIvoEventCompiler.h"
#include "events/ZavuvivivuEventType.h"
#include "java/applications/ZIvo.h"
#include "java/applications/ZIvoApplication.h"
#include "java/plugins/ZavuvivivuJavaPluginType.h"
#include "javalink/JAPI.h"
#include "javalink/JavaException.h"
#include "javalink/JavaMethod.h"
#include "message/SerialisationException.h"
#include "runtime/EngineLogger.h"
#include "types/NameStore.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

using java::MethodCategory;
using java::details::Global;
using java::details::JAPI;
using java::details::Local;
using java::details::Method;
using logging::LoggingService;
namespace APIs = java::details::APIs;

namespace {

using ObjectCall = Method<Local<APIs::Object>, MethodCategory::Instance>::Bound;
using StringCall = Method<Local<APIs::String>, MethodCategory::Instance>::Bound;
using VoidCall = Method<void, MethodCategory::Instance>::Bound;

void throwPending(const JAPI& api) {
  if (api.env()->ExceptionCheck()) JAPI::transformExceptionImpl(api);
}

Local<APIs::String> javaString(const JAPI& api, const char* text) {
  if (text == nullptr) return Local<APIs::String>();
  Local<APIs::String> made(api.env()->NewStringUTF(text), &api, true);
  throwPending(api);
  return made;
}

std::string textOf(const Local<APIs::String>& text) {
  return text.isNull() ? std::string() : std::string(text.getString());
}

// The strings of a Java String array, in array order; a null element is the
// wrapper's NullPointerException "String null".
std::vector<std::string> stringsOf(const JAPI& api, const Local<APIs::Object>& array) {
  std::vector<std::string> strings;
  if (array.isNull()) return strings;
  const jsize n = api.env()->GetArrayLength(static_cast<jarray>(array.get()));
  strings.reserve(n);
  for (jsize i = 0; i < n; ++i) {
    Local<APIs::String> item(
        static_cast<jstring>(api.env()->GetObjectArrayElement(static_cast<jobjectArray>(array.get()), i)), &api, true);
    throwPending(api);
    if (item.isNull()) throw java::NullPointerException("String null");
    strings.push_back(item.getString());
  }
  return strings;
}

// A class that a Java method returned as an Object.
Local<APIs::Class> asClass(const JAPI& api, const Local<APIs::Object>& object) {
  if (object.isNull()) return Local<APIs::Class>();
  return Local<APIs::Class>(static_cast<jclass>(api.env()->NewLocalRef(object.get())), &api, true);
}

// A Java exception of the framework as the client sees it: its message,
// type "PluginException", with the Java stack trace in the debug log.
[[noreturn]] void rethrowJava(const JAPI& api, const java::JavaException& e) {
  if (engineLogEnabled(LoggingService::DEBUG)) {
    std::string trace;
    try {
      trace = textOf(e.getStackTrace(api));
    } catch (const std::exception& unreadable) {
      trace = unreadable.what();
    }
    engineLog(LoggingService::DEBUG, "Failed to inject Java: %s", trace.c_str());
  }
  throw ZavuvivivuException(e.message, "PluginException");
}

}  // namespace

Local<APIs::Object> ZIvo::createApp(const JAPI& api) {
  engineLog(LoggingService::DEBUG, "ZIvo::createApp()");
  Local<APIs::Object> app = ObjectCall(api, theZIvo.get(), createAppMethod)();
  if (app.isNull()) throw ZavuvivivuException("Unable to create Java application", "OtherInternalException");
  return app;
}

std::vector<std::string> ZIvo::loadApp(const JAPI& api, const Local<APIs::Object>& app,
                                       const Local<APIs::Object>& archive) {
  engineLog(LoggingService::DEBUG, "ZIvo::loadApp()");
  return stringsOf(api, ObjectCall(api, app.get(), loadAppMethod)(archive.get()));
}

void ZIvo::destroyApp(const JAPI& api, jobject app) {
  engineLog(LoggingService::DEBUG, "ZIvo::destroyApp()");
  VoidCall(api, theZIvo.get(), destroyAppMethod)(app);
}

std::vector<ZavuvivivuJavaPluginType*> ZIvo::loadPlugins(const JAPI& api, const Local<APIs::Object>& app) {
  engineLog(LoggingService::DEBUG, "ZIvo::loadPlugins()\n");
  // loadClass is ClassLoader's method: called on an object of another class
  // through JNI it would run whatever that class has in its place.
  if (!api.env()->IsInstanceOf(app.get(), api.findClass("java/lang/ClassLoader").get()))
    throw ZavuvivivuException("Internal error: the Java application object is not the class loader of its archive",
                              "OtherInternalException");
  Local<APIs::Object> info = ObjectCall(api, app.get(), application_getAppInfo)();
  std::vector<ZavuvivivuJavaPluginType*> plugins;
  for (const std::string& name : stringsOf(api, ObjectCall(api, info.get(), appinfo_getPluginNames)())) {
    engineLog(LoggingService::DEBUG, "Loading plugin %s\n", name.c_str());
    Local<APIs::String> javaName = javaString(api, name.c_str());
    Local<APIs::String> className = StringCall(api, info.get(), appinfo_getPluginClassName)(javaName.get());
    Local<APIs::Class> cls = asClass(api, ObjectCall(api, app.get(), classLoader_loadClass)(className.get()));
    std::string description = textOf(StringCall(api, info.get(), appinfo_getPluginDescription)(javaName.get()));
    plugins.push_back(new ZavuvivivuJavaPluginType(name, std::move(cls), description));
  }
  return plugins;
}

Local<APIs::Object> ZIvo::getNamedApplication(const JAPI& api, const char* name) {
  try {
    Local<APIs::String> javaName = javaString(api, name);
    engineLog(LoggingService::DEBUG, "Calling getNamedApplication with %s on %p", name ? name : "(null)",
              static_cast<void*>(theZIvo.get()));
    Local<APIs::Object> app = ObjectCall(api, theZIvo.get(), getNamedApplicationMethod)(javaName.get());
    if (app.isNull())
      engineLog(LoggingService::ERROR, "Internal error: Got null from getNamedApplication(\"%s\")", name ? name : "");
    return app;
  } catch (const std::exception& e) {
    throw DeSerialisationException(e.what());
  }
}

Local<APIs::Class> ZIvo::getEventClass(const JAPI& api, jobject app, const char* name) {
  Local<APIs::String> javaName = javaString(api, name);
  Local<APIs::Class> cls = asClass(api, ObjectCall(api, app, getEventClassMethod)(javaName.get()));
  if (cls.isNull()) engineLog(LoggingService::ERROR, "Got null from getEventClass");
  return cls;
}

const std::string& ZIvo::startedApplicationName(Executor* starter) {
  return static_cast<ZIvoApplicationStarter*>(starter)->applicationName();
}

Executor* ZIvo::injectJava(CodeSource::Ref source) {
  engineLog(LoggingService::DEBUG, "ZIvo::injectJava: size = %u", source->getLength());
  if (!JAPI::enabled.load(std::memory_order_acquire))
    throw ZavuvivivuException("Java application support is not enabled", "OtherInternalException");
  JAPI api = JAPI::getEnv("Inject", false);
  Local<APIs::Object> app = [&api] {
    try {
      return createApp(api);
    } catch (const java::JavaException& e) {
      rethrowJava(api, e);
    }
  }();
  try {
    std::vector<std::string> descriptors;
    std::string name;
    std::vector<ZavuvivivuJavaPluginType*> plugins;
    {
      const uint32_t length = source->getLength();
      Local<APIs::Object> archive(api.env()->NewByteArray(static_cast<jsize>(length)), &api, true);
      throwPending(api);
      api.env()->SetByteArrayRegion(static_cast<jbyteArray>(archive.get()), 0, static_cast<jsize>(length),
                                    reinterpret_cast<const jbyte*>(source->getContent()));
      throwPending(api);
      descriptors = sortTypes(loadApp(api, app, archive));
      name = textOf(StringCall(api, app.get(), applicationGetNameMethod)());
      plugins = loadPlugins(api, app);
    }  // the archive's bytes are released here

    std::vector<ZavuvivivuEventType*> types;
    for (const std::string& descriptor : descriptors) {
      if (source->mayProduceFullName(getEventName(descriptor)))
        ZIvoEventCompiler(descriptor.c_str(), source).compile();
      const std::string fullName = getEventName(descriptor);
      if (auto* type = dynamic_cast<ZavuvivivuEventType*>(NameStore::lookupLocked(fullName.c_str(), false)))
        types.push_back(type);
    }
    if (!source->mayProduceFullName(name)) {
      // Recovery of a source that did not make the application: the Java
      // half made above must not outlive this call.
      destroyApp(api, app.get());
      return nullptr;
    }
    // The application takes a reference of its own to the Java object; app
    // keeps its local one, so a failure below still destroys the Java half.
    auto* application = new ZIvoApplication(api, name, std::move(app), types, source);
    for (ZavuvivivuJavaPluginType* plugin : plugins) plugin->registerDependency(application);
    auto* starter = new ZIvoApplicationStarter(application);
    engineLog(LoggingService::INFO, "Added java application %s", name.c_str());
    return starter;
  } catch (const java::JavaException& e) {
    destroyApp(api, app.get());
    rethrowJava(api, e);
  } catch (...) {
    destroyApp(api, app.get());
    throw;
  }
}

}  // namespace com::veloq::zavuvivivu
