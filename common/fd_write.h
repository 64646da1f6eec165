// Internal helper of libvqcommon: write a whole text to a descriptor.
#ifndef VQCOMMON_FD_WRITE_H
#define VQCOMMON_FD_WRITE_H

#include <cstddef>

namespace vqcommon {

// Writes all length bytes, retrying after signals and short writes. Gives up
// silently on any other error: callers (the logger, the out-of-memory exit)
// have nowhere left to report it. Async-signal-safe; allocates nothing.
void writeAll(int fd, const char* text, size_t length);

}  // namespace vqcommon

#endif
