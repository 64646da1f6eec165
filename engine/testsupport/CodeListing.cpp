#include "testsupport/CodeListing.h"

#include <cstdio>

#include "types/OpcodeLookup.h"
#include "types/ZavuvivivuAction.h"

namespace com::veloq::zavuvivivu::testsupport {

std::string listedByte(uint8_t byte) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", byte);
  return text;
}

std::vector<std::string> codeListing(const std::vector<uint8_t>& code) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < code.size()) {
    const uint8_t op = code[at];
    if (op >= kOpcodeCount || at + 1 + opcodeLookup[op].operandBytes > code.size()) {
      lines.push_back("?" + listedByte(op));
      ++at;
      continue;
    }
    std::string line = opcodeLookup[op].name;
    for (uint32_t i = 1; i <= opcodeLookup[op].operandBytes; ++i) line += " " + listedByte(code[at + i]);
    lines.push_back(line);
    at += 1 + opcodeLookup[op].operandBytes;
  }
  return lines;
}

std::vector<std::string> codeListing(const ZavuvivivuAction* action) {
  if (action == nullptr) return {"no action"};
  std::vector<uint8_t> bytes;
  for (unsigned long i = 0; i < action->code.count(); ++i) bytes.push_back(action->code[i]);
  return codeListing(bytes);
}

std::vector<std::string> codeListing(const vqtl::List<BytecodeOpInfo>& code) {
  std::vector<uint8_t> bytes;
  for (auto it = code.first(); it.valid(); it.next()) bytes.push_back(it.item().op);
  return codeListing(bytes);
}

namespace {

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += (i == 0 ? "" : "; ") + lines[i];
  return out;
}

}  // namespace

std::string codeListingText(const std::vector<uint8_t>& code) { return joined(codeListing(code)); }
std::string codeListingText(const vqtl::List<BytecodeOpInfo>& code) { return joined(codeListing(code)); }
std::string codeListingText(const ZavuvivivuAction& action) { return joined(codeListing(&action)); }

}  // namespace com::veloq::zavuvivivu::testsupport
