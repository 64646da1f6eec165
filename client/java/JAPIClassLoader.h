// JAPIClassLoader: a Java class loader of the system's own over archives and
// directories of the installation (VELOQ_HOME), so that Java plug-ins,
// applications and transports load their classes apart from the virtual
// machine's system loader. The loader is made on the Java side by
// com.veloq.util.JVMUtil.createJAPIClassLoader (in "vq-util.jar", which must
// be on the virtual machine's class path); classes load through
// java.lang.ClassLoader.loadClass.
//
// Copies share the loader's global reference; the last one deletes it.
// Includes the JNI headers: include it only where Java is used.
//
// Thread safety: init runs once, on one thread, before any loader is made;
// afterwards loaders and findClass may be used on any thread with its own
// JAPI.
#ifndef VQCLIENT_JAVA_JAPICLASSLOADER_H
#define VQCLIENT_JAVA_JAPICLASSLOADER_H

#include <string>
#include <utility>
#include <vector>

#include "javalink/JAPI.h"

class JAPIClassLoader {
 public:
  // Fills the class-wide cache (java.net.URL, java.net.URLClassLoader,
  // com.veloq.util.JVMUtil) and keeps home, the prefix of every entry. A
  // missing class or method raises the wrapper's exception.
  static void init(const java::details::JAPI& japi, const std::string& home);

  // A loader over home + entry for each entry, in order (entries begin with
  // '/'). Throws std::runtime_error "VELOQ_HOME not set. For using any java
  // components, VELOQ_HOME must be set" without a home, java::JAPIException
  // "Trying to bind uninitialized method" before init, and the mirror of a
  // Java exception raised while the loader is made.
  JAPIClassLoader(const java::details::JAPI& japi, const std::vector<std::string>& entries);
  // A share of a loader made elsewhere (another library's JAPIClassLoader).
  explicit JAPIClassLoader(java::details::Global<java::details::APIs::Object> loader) : loader_(std::move(loader)) {}

  // The class of that binary (dotted) name; a class the loader cannot find
  // raises the mirror of the Java exception.
  java::details::Local<java::details::APIs::Class> findClass(const java::details::JAPI& japi, const char* name) const;

  // The java.lang.ClassLoader object; null when the Java side made none.
  const java::details::Global<java::details::APIs::Object>& getLoader() const { return loader_; }

  static java::details::Global<java::details::APIs::Class> URLClass;
  static jmethodID URLConstructor;
  static java::details::Global<java::details::APIs::Class> URLClassLoaderClass;
  static jmethodID URLClassLoaderConstructor;
  static jmethodID loadClass;
  static java::details::Global<java::details::APIs::Class> JVMUtilClass;
  static jmethodID createClassLoader;
  static std::string _veloqhome;

 private:
  java::details::Global<java::details::APIs::Object> loader_;
};

#endif
