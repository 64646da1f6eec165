// The opsdesk program: the shared process entry over the tool's main.
#include "MallocInterposer.h"
#include "opsdesk/OpsDesk.h"
#include "server/ServerMain.h"

namespace {

int vq_main(int argc, char** argv) {
  vq_installOutOfMemoryCatcher();
  return com::veloq::tools::opsdesk::vq_main(argc, argv);
}

}  // namespace

int main(int argc, char** argv) { return com::veloq::zavuvivivu::vq_processEntry(argc, argv, &vq_main); }
