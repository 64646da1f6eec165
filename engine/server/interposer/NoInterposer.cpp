// Sanitizer builds: the sanitizer owns the allocation functions, so the
// programs keep the system's and the catcher has nothing to install.
#include "MallocInterposer.h"

extern "C" __attribute__((visibility("default"))) void vq_installOutOfMemoryCatcher() {}
