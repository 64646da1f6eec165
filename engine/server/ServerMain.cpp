#include "server/ServerMain.h"

#include <sys/prctl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Platform.h"
#include "server/CommandLineParser.h"
#include "server/InstallationHome.h"
#include "server/ServerZavuvivivu.h"
#include "core/ZavuvivivuConfig.h"
#include "server/ZavuvivivuVersion.h"
#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_thread.h"
#include "vqcommon/vq_utf8.h"

namespace com::veloq::zavuvivivu {

// Never destroyed: its lists free their blocks through the object pool,
// whose per-thread caches may already be gone when static objects are
// destroyed at exit.
ZavuvivivuConfig& cConfig = *new ZavuvivivuConfig();

namespace {
CommandLineGlobals commandLineGlobals;

// The converted arguments, kept for the life of the process: the server and
// its generic component keep pointers into them.
struct ProcessArguments {
  char** argv = nullptr;
  int argc = 0;
  void replace(char** newArgv, int newArgc) {
    release();
    argv = newArgv;
    argc = newArgc;
  }
  void release() {
    if (argv == nullptr) return;
    for (int i = 0; i < argc; ++i) vq_free(argv[i]);
    std::free(argv);
    argv = nullptr;
  }
} processArguments;
}  // namespace

// Nothing can be logged before the server's logging exists: the two
// failures here go to standard error, as the program's console output.
int vq_processEntry(int argc, char** argv, int (*programMain)(int, char**)) {
  if (std::getenv("VQ_DISABLE_THP") != nullptr) {
    const int rc = ::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
    if (rc != 0) std::fprintf(stderr, "Disabling Transparent Huge Pages Failed %d errno %d\n", rc, errno);
  }
  char** converted = static_cast<char**>(std::calloc(static_cast<size_t>(argc) + 1, sizeof(char*)));
  if (converted == nullptr) {
    std::fprintf(stderr, "Invalid characters for this locale on command line... exiting\n");
    return 1;
  }
  processArguments.replace(converted, argc);
  for (int i = 0; i < argc; ++i) {
    converted[i] = vq_CstrToUTF8(argv[i]);
    if (converted[i] == nullptr) {
      std::fprintf(stderr, "Invalid characters for this locale on command line... exiting\n");
      return 1;
    }
  }
  return programMain(argc, converted);
}

int runServerProcess(int argc, char** argv) {
  adoptInstallationHome();
  ServerZavuvivivu* serverZavuvivivu = ServerZavuvivivu::instance();
  // The default name; a later -N or --name still replaces it.
  cConfig.componentName.setDefault(serverZavuvivivu->getLowerCaseZavuvivivuName());
  parseCommandLineArgs(argc, argv, cConfig, commandLineGlobals, serverZavuvivivu->getLowerCaseZavuvivivuName());
  vq_SetFPUControlWord();
  const CommandLineGlobals& g = commandLineGlobals;
  const int result = serverZavuvivivu->run(g.qbatchsize, g.applicationLogFile, g.applicationLogLevel, PRODUCT_VERSION,
                                           g.ignoreEnqueue, g.recoveryTime, argv, argc, cConfig);
  if (result == 0) return 0;
  if (result == 3) {
    CommandLineResult usage =
        CommandLineParser(cConfig, commandLineGlobals, serverZavuvivivu->getLowerCaseZavuvivivuName())
            .printUsageWithExitVal(1);
    std::fwrite(usage.err.data(), 1, usage.err.size(), stderr);
    ::Platform::doExit(usage.status, 100);
  }
  std::fprintf(stderr, "%s failed! \n\n", serverZavuvivivu->getZavuvivivuName());
  return result;
}

}  // namespace com::veloq::zavuvivivu
