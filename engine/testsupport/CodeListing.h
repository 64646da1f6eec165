// testsupport::CodeListing: an action's byte code as text for tests, one
// instruction per entry: the mnemonic, then each operand byte as two hex
// digits ("LLOAD 00 01", "IADD"). A byte that is no opcode, or an
// instruction cut short by the end of the code, is listed as "?<hex>"; a
// null action as the one line "no action".
//
//   EXPECT_EQ((Lines{"LLOAD 00 01", "RETURN"}), testsupport::codeListing(action));
//
// Thread safety: reads the action only.
#ifndef VQENGINE_TESTSUPPORT_CODELISTING_H
#define VQENGINE_TESTSUPPORT_CODELISTING_H

#include <cstdint>
#include <string>
#include <vector>

#include "types/BytecodeOpInfo.h"
#include "vqtl/List.h"

namespace com::veloq::zavuvivivu {
class ZavuvivivuAction;
}

namespace com::veloq::zavuvivivu::testsupport {

std::vector<std::string> codeListing(const std::vector<uint8_t>& code);
// One operand byte as a listing shows it ("0A").
std::string listedByte(uint8_t byte);
std::vector<std::string> codeListing(const ZavuvivivuAction* action);
std::vector<std::string> codeListing(const vqtl::List<BytecodeOpInfo>& code);
// The same listing on one line, instructions joined by "; " ("GOTO 00 00;
// ICONST1; IF FF FC"), for layouts compared as a whole.
std::string codeListingText(const std::vector<uint8_t>& code);
std::string codeListingText(const vqtl::List<BytecodeOpInfo>& code);
std::string codeListingText(const ZavuvivivuAction& action);

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
