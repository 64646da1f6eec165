// exportedSymbols: the names a shared library defines in its dynamic symbol
// table (nm -D --defined-only), so that a test can check a plug-in library
// exports its entry families and nothing else. Throws std::runtime_error
// when nm cannot read the library.
//
// Thread safety: runs a process; no state.
#ifndef VQ_SDK_TESTSUPPORT_EXPORTEDSYMBOLS_H
#define VQ_SDK_TESTSUPPORT_EXPORTEDSYMBOLS_H

#include <set>
#include <string>

namespace com::veloq::zavuvivivu::testsupport {

std::set<std::string> exportedSymbols(const std::string& library);

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
