// JavaApplicationEngine: a started engine with Java application support, for
// the benchmarks of Java applications: the build tree is its installation and
// the JDK the build found its Java. inject() loads one of the engine's
// benchmark archives (VQ_TEST_APPS_DIR) as a client's inject request does;
// settle() then waits until the application's start has run on the main
// context.
//
// The engine runs once per process: make one object, on the benchmark's
// thread, and keep it until the process ends.
#ifndef VQBENCH_ENGINE_JAVAAPPLICATIONENGINE_H
#define VQBENCH_ENGINE_JAVAAPPLICATIONENGINE_H

#include <jni.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "java/applications/ZIvo.h"
#include "javalink/JAPI.h"
#include "logging/LoggingService.h"
#include "testsupport/EngineLifecycle.h"
#include "testsupport/FunctionExecutor.h"

namespace com::veloq::zavuvivivu::benchsupport {

class JavaApplicationEngine {
 public:
  JavaApplicationEngine() : life_(logging::LoggingService::WARN) {
    ::setenv("VELOQ_HOME", VQ_TEST_BUILD_HOME, 1);
    ::setenv("JAVA_HOME", VQ_TEST_JAVA_HOME, 1);
    life_.config().setJavaSupport(true);
    life_.initialize();
    life_.start();
  }

  // The bytes of the benchmark archive name ("five" for five.jar).
  static std::string archive(const char* name) {
    std::ifstream in(std::string(VQ_TEST_APPS_DIR).append("/").append(name).append(".jar"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Injects archive bytes under fileName; the engine's failure text, empty
  // on success.
  std::string inject(const std::string& bytes, const char* fileName) {
    std::vector<std::string> warnings;
    return engine().injectJava(reinterpret_cast<const unsigned char*>(bytes.data()),
                               static_cast<uint32_t>(bytes.size()), warnings, fileName);
  }

  // Waits until what the main context was given so far has run (an
  // application's start among it).
  static void settle() {
    testsupport::runOn(*Context::getMainContext(), [](Context*) {});
  }

  static ZavuvivivuImplementation& engine() { return testsupport::EngineLifecycle::engine(); }

 private:
  testsupport::EngineLifecycle life_;
};

// A static object field of an application's class (loaded through the
// application's Java object, its class loader), as a new local reference.
inline jobject staticField(JNIEnv* env, jobject application, const char* className, const char* field,
                           const char* signature) {
  auto cls = static_cast<jclass>(
      env->CallObjectMethod(application, ZIvo::classLoader_loadClass, env->NewStringUTF(className)));
  if (cls == nullptr) return nullptr;
  jobject value = env->GetStaticObjectField(cls, env->GetStaticFieldID(cls, field, signature));
  env->DeleteLocalRef(cls);
  return value;
}

}  // namespace com::veloq::zavuvivivu::benchsupport

#endif
