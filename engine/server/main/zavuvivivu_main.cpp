// The zavuvivivu program. Everything but the allocation interposer's
// out-of-memory catcher, which only programs link, lives in libvqengine.
#include "MallocInterposer.h"
#include "platform/Platform.h"
#include "server/ServerMain.h"

namespace {

int vq_main(int argc, char** argv) {
  vq_installOutOfMemoryCatcher();
  return com::veloq::zavuvivivu::runServerProcess(argc, argv);
}

}  // namespace

// Once the server has shut down in order, the process ends without running
// the static destructors: the engine's static objects live in many files,
// and their destruction order across files is not defined (a container
// destroyed after the object pool's per-thread caches would free into them).
int main(int argc, char** argv) { ::Platform::immediateExit(com::veloq::zavuvivivu::vq_processEntry(argc, argv, &vq_main)); }
