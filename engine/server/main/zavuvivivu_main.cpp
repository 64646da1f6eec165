// The zavuvivivu program. Everything but the allocation interposer's
// out-of-memory catcher, which only programs link, lives in libvqengine.
#include "MallocInterposer.h"
#include "platform/Platform.h"
#include "server/EarlySignals.h"
#include "server/ServerMain.h"

namespace {

// A stop signal that comes while the libraries initialise (tens of
// milliseconds) is kept for the server's handlers: the program's
// pre-initialisation runs before any library's static initialisers.
void catchSignalsFirst(int, char**, char**) { com::veloq::zavuvivivu::catchEarlySignals(); }
[[gnu::section(".preinit_array"), gnu::used]] void (*const catchSignalsFirstEntry)(int, char**, char**) =
    &catchSignalsFirst;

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
