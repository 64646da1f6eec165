// Diagnostic dumps and listings that look into a running engine without
// stopping it: core files, Java stack traces, an external collector's
// pause and resume, and the contexts' status.
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "core/DiagnosticsDirectory.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "execution/SafeWait.h"
#include "runtime/RequestRefusal.h"

#include "javalink/JAPI.h"

extern char** environ;

namespace com::veloq::zavuvivivu {

namespace {

constexpr const char* kCoreDumpUsage =
    "Usage: generateCoreDump <filename>.  <filename> may not contain spaces, ; & ` or $";

// Runs the external function name loaded into the process, if any.
std::string callLoadedCollector(const char* name) {
  using CollectorFunction = void (*)();
  auto function = reinterpret_cast<CollectorFunction>(dlsym(RTLD_DEFAULT, name));
  if (function == nullptr) throw RequestRefusal("SunStudio collector not loaded");
  function();
  return "";
}

}  // namespace

std::string ZavuvivivuImplementation::generateCoreDump(const std::vector<std::string>& args) {
  // A core file holds the whole memory of the process, secrets included.
  if (std::getenv("VQ_ALLOW_CORE_DUMP_REQUEST") == nullptr) throw RequestRefusal("Core dumps on request are disabled");
  if (args.empty() || args[0].empty() || args[0].find_first_of(" ;&`$/") != std::string::npos) {
    throw RequestRefusal(kCoreDumpUsage);
  }
  const char* configured = std::getenv("VQ_GCORE");
  std::string tool = configured != nullptr && *configured != '\0' ? configured : "/usr/bin/gcore";
  if (tool[0] != '/') throw RequestRefusal("The core-dump tool must be named by an absolute path, not " + tool);

  std::string pid = std::to_string(getpid());
  std::string prefix = "core-" + args[0];
  std::string output = DiagnosticsDirectory::path() + "/" + prefix;
  char* argv[] = {tool.data(), const_cast<char*>("-o"), output.data(), pid.data(), nullptr};
  pid_t child = -1;
  int status = 127 << 8;
  if (posix_spawn(&child, tool.c_str(), nullptr, nullptr, argv, environ) == 0) {
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  std::string answer = "Generated core file to " + prefix + "." + pid +
                       " in the zavuvivivu's current directory (return code " + std::to_string(status) + ")";
  // A tool that failed (or could not be started) wrote no core file.
  if (status != 0) throw RequestRefusal(answer);
  return answer;
}

std::string ZavuvivivuImplementation::jstack(const std::vector<std::string>& args) {
  using java::details::JAPI;
  using java::details::Local;
  namespace APIs = java::details::APIs;
  if (!JAPI::enabled) throw RequestRefusal("Java is not enabled.");
  JAPI api = JAPI::getEnv("jstack", false);
  JNIEnv* env = api.env();
  if (env == nullptr) throw RequestRefusal("Java is not enabled.");
  Local<APIs::Class> utility = api.findClass("com.veloq.util.JVMUtil");
  jclass cls = static_cast<jclass>(utility.get());
  jmethodID method = env->GetStaticMethodID(cls, "getStackTraceString", "(Ljava/lang/String;)Ljava/lang/String;");
  if (env->ExceptionCheck()) JAPI::transformExceptionImpl(api);
  Local<APIs::String> argument(env->NewStringUTF(args.empty() ? "" : args[0].c_str()), &api, true);
  if (env->ExceptionCheck()) JAPI::transformExceptionImpl(api);
  Local<APIs::String> trace(static_cast<jstring>(env->CallStaticObjectMethod(cls, method, argument.get())), &api, true);
  if (env->ExceptionCheck()) JAPI::transformExceptionImpl(api);
  const char* text = trace.getString();
  return text != nullptr ? text : "";
}

std::string ZavuvivivuImplementation::collectorPause(const std::vector<std::string>& /*args*/) {
  return callLoadedCollector("collector_pause");
}

std::string ZavuvivivuImplementation::collectorResume(const std::vector<std::string>& /*args*/) {
  return callLoadedCollector("collector_resume");
}

std::string ZavuvivivuImplementation::contextStatus(const std::vector<std::string>& /*args*/) {
  std::vector<Context::ContextRef> contexts;
  Context::getContexts(contexts, "CorrImpl::getStatus");
  std::string out;
  for (const Context::ContextRef& context : contexts) out += context->getStatus() + "\n\n";
  std::ostringstream blocking;
  SchedulableQueue::SafeWait::dumpBlockingMap(blocking);
  return out + blocking.str();
}

}  // namespace com::veloq::zavuvivivu
