// testsupport::codeText: byte code as text for tests that check a layout:
// each instruction as its mnemonic followed by its operand bytes in two hex
// digits ("GOTO 00 00; ICONST1; IF ff fc"), instructions joined by "; ".
// Bytes past the end of the instruction set print as "?<n>".
//
// Thread safety: pure functions.
#ifndef VQENGINE_TESTSUPPORT_CODETEXT_H
#define VQENGINE_TESTSUPPORT_CODETEXT_H

#include <cstdint>
#include <string>
#include <vector>

#include "compiler/BytecodeOpInfo.h"
#include "vqtl/List.h"

namespace com::veloq::zavuvivivu {
class ZavuvivivuAction;
}

namespace com::veloq::zavuvivivu::testsupport {

std::string codeText(const std::vector<uint8_t>& bytes);
std::string codeText(const vqtl::List<BytecodeOpInfo>& code);
// The installed code of action.
std::string codeText(const ZavuvivivuAction& action);

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
