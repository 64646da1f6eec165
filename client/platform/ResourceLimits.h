// The report of the process's control-group limits, as text.
//
// Platform::logCGroupsResourceLimits logs this text; it is separate so that
// the report can be checked against a prepared file tree.
//
// Thread safety: may be called from any thread.
#ifndef VQCLIENT_PLATFORM_RESOURCELIMITS_H
#define VQCLIENT_PLATFORM_RESOURCELIMITS_H

#include <string>

namespace com::veloq::platform_private {

// Six lines "cgroups - <label padded to 32>= <value>", the last without a
// newline, with "= unavailable" for a file that cannot be read. The cgroup
// files are read under root ("" for the machine's own); the CPU counts come
// from libvqcommon's system information, which has its own root for tests.
std::string cgroupLimitsText(const std::string& root);

}  // namespace com::veloq::platform_private

#endif
