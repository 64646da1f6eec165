// The engine's Java start and its Java log records.
//
// BM_ZIvo_Init against BM_BareJNI_CreateAndFindClasses: ZIvo::init with its
// bindings, and a bare JNI_CreateJavaVM with the same options followed by
// FindClass of the same classes. A virtual machine starts once per process,
// so each iteration runs in a child of its own, which times its own start
// and hands the time back; the children's exits are not timed.
//
// BM_ZIvo_JavaLogRecords against BM_LogItemNamed_Lines: records logged
// through log4j, the Java appender and the engine's native into a file log,
// against the same number of logItemNamed lines written from C++ into a log
// of the same kind. Each Java record is one JNI call from C++ into log4j.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <jni.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "java/applications/ZIvo.h"
#include "javalink/JAPI.h"
#include "logging/DefaultLoggingService.h"
#include "logging/LogfileName.h"

namespace {

using com::veloq::zavuvivivu::ZIvo;
using com::veloq::logging::DefaultLoggingService;
using com::veloq::logging::LogfileName;
using com::veloq::logging::LoggingService;

// The classes the binding step finds, in its order.
const char* const kBoundClasses[] = {
    "com/veloq/zavuvivivu/ZavuvivivuLogAppender",
    "com/veloq/util/JVMUtil",
    "com/veloq/util/CompoundException",
    "com/veloq/util/ExceptionUtil",
    "com/veloq/exceptions/InvalidConfigurationException",
    "com/veloq/zivo/internal/ZIvo",
    "com/veloq/zivo/internal/ZIvoApplication",
    "com/veloq/zivo/internal/ApplicationInfo",
    "java/lang/ClassLoader",
    "com/veloq/zivo/Event",
    "com/veloq/zivo/internal/EventSupport",
    "com/veloq/zivo/Location",
    "com/veloq/zivo/Context",
    "com/veloq/zivo/EventExpression",
    "com/veloq/zivo/PreparedEventExpression",
    "com/veloq/zivo/PreparedEventExpressionTemplate",
    "com/veloq/zivo/internal/agenda/PreparedExpressionParameter",
    "com/veloq/zivo/internal/agenda/PreparedExpressionLong",
    "com/veloq/zivo/internal/agenda/PreparedExpressionDouble",
    "com/veloq/zivo/internal/agenda/PreparedExpressionBoolean",
    "com/veloq/zivo/internal/agenda/PreparedExpressionString",
    "com/veloq/zivo/internal/agenda/PreparedExpressionLocation",
    "com/veloq/zivo/RemoveListener",
    "com/veloq/zivo/internal/agenda/AgendaItemAddListener",
    "com/veloq/zivo/internal/agenda/AgendaItemRemoveListener",
    "com/veloq/zivo/internal/agenda/AgendaItemRemoveAllListeners",
    "com/veloq/zivo/internal/agenda/AgendaItemEmitEvent",
    "com/veloq/zivo/internal/agenda/AgendaItemRouteEvent",
    "com/veloq/zivo/internal/agenda/AgendaItemDestroyApplication",
    "com/veloq/zivo/internal/agenda/AgendaItemCreatePreparedExpressionTemplate",
    "com/veloq/zivo/internal/agenda/AgendaItemAddPreparedListener",
};

void useBuildTreeInstallation() {
  ::setenv("VELOQ_HOME", VQ_TEST_BUILD_HOME, 1);
  ::setenv("JAVA_HOME", VQ_TEST_JAVA_HOME, 1);
}

// Runs start in a child and returns the seconds it reports, or a negative
// value when the child failed.
template <typename Start>
double timedInChild(const Start& start) {
  int channel[2];
  if (::pipe(channel) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    const auto begin = std::chrono::steady_clock::now();
    start();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    (void)!::write(channel[1], &seconds, sizeof seconds);
    ::_exit(0);
  }
  ::close(channel[1]);
  double seconds = -1;
  if (::read(channel[0], &seconds, sizeof seconds) != sizeof seconds) seconds = -1;
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

void BM_ZIvo_Init(benchmark::State& state) {
  useBuildTreeInstallation();
  for (auto _ : state) {
    const double seconds = timedInChild([] { ZIvo::init({"-DVELOQ_ZAVUVIVIVU_NAME=bench"}, nullptr); });
    if (seconds < 0) {
      state.SkipWithError("the Java start failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_ZIvo_Init)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_BareJNI_CreateAndFindClasses(benchmark::State& state) {
  useBuildTreeInstallation();
  for (auto _ : state) {
    const double seconds = timedInChild([] {
      void* library = ::dlopen(VQ_TEST_LIBJVM, RTLD_NOW);
      auto create = reinterpret_cast<jint (*)(JavaVM**, void**, void*)>(::dlsym(library, "JNI_CreateJavaVM"));
      std::vector<std::string> options =
          ZIvo::jvmOptions({"-DVELOQ_ZAVUVIVIVU_NAME=bench"}, VQ_TEST_BUILD_HOME, LoggingService::OFF);
      std::vector<JavaVMOption> jvmOptions;
      for (std::string& option : options) jvmOptions.push_back({option.data(), nullptr});
      JavaVMInitArgs args{JNI_VERSION_1_6, static_cast<jint>(jvmOptions.size()), jvmOptions.data(), JNI_TRUE};
      JavaVM* vm = nullptr;
      JNIEnv* env = nullptr;
      if (create(&vm, reinterpret_cast<void**>(&env), &args) != JNI_OK) ::_exit(1);
      for (const char* name : kBoundClasses) {
        if (env->FindClass(name) == nullptr) ::_exit(1);
      }
    });
    if (seconds < 0) {
      state.SkipWithError("the bare start failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_BareJNI_CreateAndFindClasses)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The file log both log benchmarks write to, at INFO.
DefaultLoggingService& fileLog() {
  static DefaultLoggingService* log = [] {
    const std::string path = "/tmp/zivo_bench_" + std::to_string(::getpid()) + ".log";
    auto* service = new DefaultLoggingService(LogfileName(path, false), "bench", LoggingService::INFO, true, false);
    ::unlink(path.c_str());  // written on, never read
    return service;
  }();
  return *log;
}

void BM_LogItemNamed_Lines(benchmark::State& state) {
  DefaultLoggingService& log = fileLog();
  for (auto _ : state) log.logItemNamed(LoggingService::INFO, "javaThread", "%s", "a Java record of ordinary length");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogItemNamed_Lines);

void BM_ZIvo_JavaLogRecords(benchmark::State& state) {
  static const bool started = [] {
    useBuildTreeInstallation();
    ZIvo::init({"-DVELOQ_ZAVUVIVIVU_NAME=bench"}, &fileLog());
    return java::details::JAPI::enabled.load() != 0;
  }();
  if (!started) {
    state.SkipWithError("no Java");
    return;
  }
  java::details::JAPI api = java::details::JAPI::getEnv("javaThread", true);
  JNIEnv* env = api.env();
  jclass manager = env->FindClass("org/apache/logging/log4j/LogManager");
  jobject logger = env->CallStaticObjectMethod(
      manager, env->GetStaticMethodID(manager, "getLogger", "(Ljava/lang/String;)Lorg/apache/logging/log4j/Logger;"),
      env->NewStringUTF("a.b"));
  jmethodID info = env->GetMethodID(env->FindClass("org/apache/logging/log4j/Logger"), "info", "(Ljava/lang/String;)V");
  jstring text = env->NewStringUTF("a Java record of ordinary length");
  for (auto _ : state) env->CallVoidMethod(logger, info, text);
  if (env->ExceptionCheck()) state.SkipWithError("log4j failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ZIvo_JavaLogRecords);

}  // namespace

BENCHMARK_MAIN();
