// LibrarySymbols: the dynamic symbols a shared library defines, as nm lists
// them, for tests that check what a plug-in library exports.
//
//   std::set<std::string> names = testsupport::exportedSymbols(path);
//
// Errors: std::runtime_error when nm cannot be run or fails.
//
// Thread safety: runs a child process; any thread.
#ifndef VQ_SDK_TESTSUPPORT_LIBRARYSYMBOLS_H
#define VQ_SDK_TESTSUPPORT_LIBRARYSYMBOLS_H

#include <set>
#include <string>

namespace com::veloq::zavuvivivu::testsupport {

std::set<std::string> exportedSymbols(const std::string& library);

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
