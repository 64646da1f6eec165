// ToolBanner: the version banner and legal notice that every command-line
// tool prints at the head of its usage text and for -V.
//
// Thread safety: pure functions.
#ifndef VQTOOLS_COMMON_TOOLBANNER_H
#define VQTOOLS_COMMON_TOOLBANNER_H

#include <string>

namespace com::veloq::tools {

// One line: the product version and the build, "10.1.0.0 (build ...)".
std::string versionBanner();
// The legal notice, one or more lines each ended by "\n".
const char* legalNotice();

}  // namespace com::veloq::tools

#endif
