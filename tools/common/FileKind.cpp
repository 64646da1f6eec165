/*
 * Tests the mode with the POSIX type macros in turn and words the refusal from the first match; a
 * regular file's mode would get the general wording, so callers must rule it out.
 */
#include "common/FileKind.h"

#include <sys/stat.h>

namespace com::veloq::tools {

std::string notRegularFile(mode_t mode) {
  const char* kind = S_ISDIR(mode)                    ? "a folder"
                     : S_ISFIFO(mode)                 ? "a pipe"
                     : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                     : S_ISSOCK(mode)                 ? "a socket"
                                                      : nullptr;
  return kind == nullptr ? "it is not a regular file" : std::string("it is ") + kind + ", not a regular file";
}

}  // namespace com::veloq::tools
