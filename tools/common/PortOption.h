// PortOption: the port a tool's -p value names, read whole, so that a value
// with text after it ("28870x"), a fraction or one past the range is refused
// naming the text as typed, not taken in part or wrapped round.
//
// Thread safety: pure functions.
#ifndef VQTOOLS_COMMON_PORTOPTION_H
#define VQTOOLS_COMMON_PORTOPTION_H

#include <string>

namespace com::veloq::tools {

// The port from 1 to 65535 that text spells whole; 0 when it spells none.
int portOf(const char* text);

// The refusal of a text portOf refuses: "Invalid port: 0x10: it is
// hexadecimal, which is not taken here".
std::string portRefusal(const char* text);

}  // namespace com::veloq::tools

#endif
