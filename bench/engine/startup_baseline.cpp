// The baseline of the start-up benchmark: a program linked like the
// zavuvivivu server (libvqengine and its libraries, the allocation
// interposer) that touches the engine object, so the libraries are loaded
// and initialised, and exits.
#include "MallocInterposer.h"
#include "server/GetZavuvivivu.h"

int main() {
  vq_installOutOfMemoryCatcher();
  return getZavuvivivu() != nullptr ? 0 : 1;
}
