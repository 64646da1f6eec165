// FileKind: why an input that is not a regular file is not read, for a
// tool's refusal: "it is a folder, not a regular file". Only a regular file
// is read as an input: a folder cannot be read as one, and a pipe or a
// device may never end.
//
// Thread safety: pure functions.
#ifndef VQTOOLS_COMMON_FILEKIND_H
#define VQTOOLS_COMMON_FILEKIND_H

#include <sys/types.h>

#include <string>

namespace com::veloq::tools {

// "it is a folder (a pipe, a device, a socket), not a regular file" for
// st_mode mode; "it is not a regular file" for any other kind.
std::string notRegularFile(mode_t mode);

}  // namespace com::veloq::tools

#endif
