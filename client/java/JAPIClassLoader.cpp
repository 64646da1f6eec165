/*
 * Builds a Java class loader through a static Java helper and loads classes from it over JNI. init
 * fills class-wide references and method IDs once; the constructor turns home plus entries into a
 * Java string array, hands it to the helper and keeps the result as a global reference. findClass
 * then calls loadClass on that object. Each step checks for a pending Java exception before the
 * next JNI call.
 */
#include "java/JAPIClassLoader.h"

#include <stdexcept>

#include "javalink/JavaException.h"
#include "javalink/JavaMethod.h"

using java::JAPIException;
using java::details::Global;
using java::details::JAPI;
using java::details::Local;
namespace APIs = java::details::APIs;

Global<APIs::Class> JAPIClassLoader::URLClass;
jmethodID JAPIClassLoader::URLConstructor = nullptr;
Global<APIs::Class> JAPIClassLoader::URLClassLoaderClass;
jmethodID JAPIClassLoader::URLClassLoaderConstructor = nullptr;
jmethodID JAPIClassLoader::loadClass = nullptr;
Global<APIs::Class> JAPIClassLoader::JVMUtilClass;
jmethodID JAPIClassLoader::createClassLoader = nullptr;
std::string JAPIClassLoader::_veloqhome;

namespace {

// JNI reports failure by leaving an exception pending, and most JNI calls are not allowed while
// one is, so this runs right after each lookup or allocation and raises it as a C++ exception.
void failOnPending(const JAPI& japi) {
  if (japi.env()->ExceptionCheck()) JAPI::transformExceptionImpl(japi);
}

}  // namespace

void JAPIClassLoader::init(const JAPI& japi, const std::string& home) {
  JNIEnv* env = japi.env();
  // The global reference keeps the class from being unloaded, which would make the method IDs
  // taken from it invalid.
  URLClass = Global<APIs::Class>(japi.findClass("java.net.URL"));
  URLConstructor = env->GetMethodID(URLClass.get(), "<init>", "(Ljava/lang/String;)V");
  failOnPending(japi);
  URLClassLoaderClass = Global<APIs::Class>(japi.findClass("java.net.URLClassLoader"));
  URLClassLoaderConstructor = env->GetMethodID(URLClassLoaderClass.get(), "<init>", "([Ljava/net/URL;)V");
  failOnPending(japi);
  // GetMethodID also finds inherited methods, so this resolves the loadClass that URLClassLoader
  // takes from ClassLoader.
  loadClass = env->GetMethodID(URLClassLoaderClass.get(), "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;");
  failOnPending(japi);
  JVMUtilClass = Global<APIs::Class>(japi.findClass("com.veloq.util.JVMUtil"));
  createClassLoader =
      env->GetStaticMethodID(JVMUtilClass.get(), "createJAPIClassLoader", "([Ljava/lang/String;)Ljava/net/URLClassLoader;");
  failOnPending(japi);
  // Stored last, so an init that throws in a lookup leaves the earlier home in place.
  _veloqhome = home;
}

JAPIClassLoader::JAPIClassLoader(const JAPI& japi, const std::vector<std::string>& entries) {
  JNIEnv* env = japi.env();
  if (JAPI::stringClass.isNull()) throw JAPIException("Trying to create array from null class");
  const Local<APIs::Object> paths(env->NewObjectArray(static_cast<jsize>(entries.size()), JAPI::stringClass.get(), nullptr),
                                  &japi, true);
  failOnPending(japi);
  // Tested before createClassLoader, so an empty home is the error reported even when init has
  // never run.
  if (_veloqhome.empty())
    throw std::runtime_error("VELOQ_HOME not set. For using any java components, VELOQ_HOME must be set");
  for (size_t i = 0; i < entries.size(); ++i) {
    // Plain concatenation with no separator added: home "/opt/app" and entry "/lib/a.jar" give
    // "/opt/app/lib/a.jar".
    const Local<APIs::String> path(env->NewStringUTF((_veloqhome + entries[i]).c_str()), &japi, true);
    failOnPending(japi);
    env->SetObjectArrayElement(static_cast<jobjectArray>(paths.get()), static_cast<jsize>(i), path.get());
    failOnPending(japi);
  }
  if (createClassLoader == nullptr) throw JAPIException("Trying to bind uninitialized method");
  if (JVMUtilClass.isNull()) throw JAPIException("Trying to bind method to null instance");
  const Local<APIs::Object> loader =
      java::details::Method<Local<APIs::Object>, java::MethodCategory::Static>::Bound(japi, JVMUtilClass.get(),
                                                                                      createClassLoader)(paths.get());
  // A local reference is only valid on its own thread and for a limited time, so the loader is
  // kept as a global one. A null result leaves loader_ null, and findClass then throws.
  if (!loader.isNull()) loader_ = Global<APIs::Object>(loader);
}

Local<APIs::Class> JAPIClassLoader::findClass(const JAPI& japi, const char* name) const {
  JNIEnv* env = japi.env();
  // A null name skips NewStringUTF and reaches loadClass as a Java null.
  const Local<APIs::String> javaName(name == nullptr ? nullptr : env->NewStringUTF(name), &japi, true);
  failOnPending(japi);
  if (loadClass == nullptr) throw JAPIException("Trying to bind uninitialized method");
  if (loader_.isNull()) throw JAPIException("Trying to bind method to null instance");
  return java::details::Method<Local<APIs::Class>, java::MethodCategory::Instance>::Bound(japi, loader_.get(),
                                                                                        loadClass)(javaName.get());
}
