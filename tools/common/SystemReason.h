// SystemReason: a tool's failure text with the reason the system gave for
// it (errno's text), so that "Error reading input file 'x'" says why.
//
// Thread safety: pure functions.
#ifndef VQTOOLS_COMMON_SYSTEMREASON_H
#define VQTOOLS_COMMON_SYSTEMREASON_H

#include <string>

namespace com::veloq::tools {

// text, ": " and the text of error; text alone when error is 0.
std::string withSystemReason(const std::string& text, int error);

}  // namespace com::veloq::tools

#endif
