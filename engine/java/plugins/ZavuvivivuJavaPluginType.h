// ZavuvivivuJavaPluginType: the ROZ plug-in type of one Java class. Its
// public static methods become the type's ROZ methods (JPluginMethod), so an
// ROZ import finds a Java plug-in exactly as it finds a C++ one, under
// ".plugins." + its name.
//
// Construction loads the plug-in: it keeps global references to the class and
// its loader, installs that loader as the thread's context class loader while
// the class's methods are examined (static initialisers may run then, with a
// call state naming the plug-in class), reads the class-level NoBlock
// annotation and turns every usable method into a JPluginMethod:
//
//   NameStore::Locker locked;      // nonEventMutex, then the writer side
//   auto* type = new ZavuvivivuJavaPluginType("maths", std::move(cls), "");
//
// Method discovery (createMethods) takes public static methods whose name is
// declared once in the class and whose parameter and result classes map to
// ROZ types (getZavuvivivuType); the rest are skipped with a log line. A
// method marked Callback(SHUTDOWN) with the descriptor "()V" becomes the
// shutdown callback. A parameter of java.lang.Object makes the type one that
// persistent monitors cannot use.
//
// unload (engine shutdown, and again at destruction) runs the shutdown
// callback until it returns normally once, and drops the event handlers the
// class subscribed. The callback runs with the name store's writer lock held,
// so the thread is marked meanwhile and natives that would need the reader
// side refuse ("Shutting down plugin"); an exception of the callback is
// logged at ERROR and unloading goes on.
//
// Failures of construction are ZavuvivivuException "Failed to load Java
// plugin <name>: <reason>", type "PluginException"; nothing is left behind.
//
// Thread safety: construction, loading and unload run on the thread that
// injects or shuts down, holding the name store's change locks; each gets its
// own JNI access. The method objects may be called from any context's thread
// at once: they only read what discovery fixed.
#ifndef VQENGINE_JAVA_ZAVUVIVIVUJAVAPLUGINTYPE_H
#define VQENGINE_JAVA_ZAVUVIVIVUJAVAPLUGINTYPE_H

#include <jni.h>

#include <cstdint>
#include <memory>
#include <string>

#include "javalink/JavaReferences.h"
#include "plugins/ZavuvivivuPluginType.h"

namespace java::details {
class JAPI;
}  // namespace java::details

namespace com::veloq::zavuvivivu {

class ZavuvivivuJavaPluginType : public ZavuvivivuPluginType {
 public:
  using ClassRef = java::details::Global<java::details::APIs::Class>;
  using LocalClass = java::details::Local<java::details::APIs::Class>;
  using LocalObject = java::details::Local<java::details::APIs::Object>;

  // How a value crosses between ROZ and Java.
  enum disc_e : int32_t {
    DISC_NONE = 0,
    DISC_STRING = 1,
    DISC_INT = 2,
    DISC_DOUBLE = 3,
    DISC_LONG = 4,
    DISC_BOOLEAN = 5,
    DISC_VOID = 6,
    DISC_ARRAY = 7,
    DISC_OBJECT = 8,
    DISC_CONTEXT = 9,
    DISC_NUMBER = 10,
    DISC_CHANNEL = 11,
    DISC_BIGDECIMAL = 12,
    DISC_BIGDECIMAL_ARRAY = 13,
  };

  // What one Java class maps to: its ROZ type (null for void), its
  // discriminator and, for arrays, the descriptor of the component.
  struct disc_t {
    ZavuvivivuType* type = nullptr;
    disc_e disc = DISC_NONE;
    std::shared_ptr<disc_t> element;
  };

  // Loads the plug-in `name` from pluginClass (see the file comment). The
  // description becomes the library text (the name when it is empty). The
  // caller holds the name store's change locks.
  ZavuvivivuJavaPluginType(const std::string& name, LocalClass&& pluginClass, const std::string& description);
  // The plug-in named after its class, found by JAPI::findClass; never
  // persistable.
  explicit ZavuvivivuJavaPluginType(const std::string& name);
  // unload, then the references go.
  ~ZavuvivivuJavaPluginType() override;

  // Runs the shutdown callback (until one run returns normally) and drops
  // the class's event subscriptions; logs INFO "Unloading plugin %s" each
  // time. Never throws.
  void unload();
  // --- ZavuvivivuType ---
  void shutdown() override;

  // Turns the reflected methods (a java.lang.reflect.Method[]) into ROZ
  // methods of this type. classBlocking is false when the class carries
  // NoBlock. Throws what ends the load (a missing class, a failing static
  // initialiser as the exception of its cause); skips what does not.
  void createMethods(const java::details::JAPI& api, const std::string& name, const LocalObject& methods,
                     bool classBlocking);
  // The ROZ side of a Java class; std::runtime_error "invalid type: " + the
  // class name for one without.
  static disc_t getZavuvivivuType(const java::details::JAPI& api, jclass cls);
  // The JNI descriptor of a method taking the classes of params (a Class[])
  // and returning result.
  static std::string getSignature(const java::details::JAPI& api, jobjectArray params, jclass result);
  // The JNI descriptor of one class (inArray: as an array's component);
  // std::runtime_error "invalid argument type" for byte, short, char, float
  // and int inside arrays.
  static std::string getSig(const java::details::JAPI& api, jclass cls, bool inArray);

  // Binds the Java support classes of plug-ins; called once by ZIvo::init
  // when the virtual machine has started. Failures pass to the caller.
  static void initNatives(const java::details::JAPI& api);

  const ClassRef& getPluginClass() const { return pluginClass_; }
  // The installed shutdown callback; null when none (or once it ran).
  jmethodID getShutdownMethod() const { return shutdownMethod_; }

 private:
  void loadPlugin(const java::details::JAPI& api, const std::string& name, LocalClass&& pluginClass,
                  const std::string& description);
  void loadPlugin(const java::details::JAPI& api, const std::string& name);
  // The Callback annotations of one method (descriptor sig).
  void processCallbacks(const java::details::JAPI& api, jobject method, const std::string& name,
                        const std::string& sig);
  // Runs the shutdown callback, logging its failure.
  void runShutdownCallback(const java::details::JAPI& api);

  ClassRef pluginClass_;
  java::details::Global<java::details::APIs::Object> classLoader_;
  jmethodID shutdownMethod_ = nullptr;
};

namespace jplugin::details {

// The discriminator of an ROZ type's values in Java, by identity with the
// built-in types (a sequence type: DISC_ARRAY; anything else DISC_NONE).
ZavuvivivuJavaPluginType::disc_e getDisc(ZavuvivivuType* type);

}  // namespace jplugin::details

}  // namespace com::veloq::zavuvivivu

#endif
