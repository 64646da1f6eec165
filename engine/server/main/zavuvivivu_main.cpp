// The zavuvivivu program. Everything but the allocation interposer's
// out-of-memory catcher, which only programs link, lives in libvqengine.
#include "MallocInterposer.h"
#include "server/ServerMain.h"

namespace {

int vq_main(int argc, char** argv) {
  vq_installOutOfMemoryCatcher();
  return com::veloq::zavuvivivu::runServerProcess(argc, argv);
}

}  // namespace

int main(int argc, char** argv) { return com::veloq::zavuvivivu::vq_processEntry(argc, argv, &vq_main); }
