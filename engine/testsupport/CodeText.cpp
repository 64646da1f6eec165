#include "testsupport/CodeText.h"

#include <cstdio>

#include "interpreter/OpcodeLookup.h"
#include "types/ZavuvivivuAction.h"

namespace com::veloq::zavuvivivu::testsupport {

std::string codeText(const std::vector<uint8_t>& bytes) {
  std::string out;
  size_t at = 0;
  while (at < bytes.size()) {
    const uint8_t op = bytes[at++];
    if (!out.empty()) out += "; ";
    if (op >= kOpcodeCount) {
      out += "?" + std::to_string(op);
      continue;
    }
    out += opcodeLookup[op].name;
    for (uint32_t i = 0; i < opcodeLookup[op].operandBytes && at < bytes.size(); ++i) {
      char hex[4];
      std::snprintf(hex, sizeof hex, " %02x", bytes[at++]);
      out += hex;
    }
  }
  return out;
}

std::string codeText(const vqtl::List<BytecodeOpInfo>& code) {
  std::vector<uint8_t> bytes;
  for (auto it = code.first(); it.valid(); it.next()) bytes.push_back(it.item().op);
  return codeText(bytes);
}

std::string codeText(const ZavuvivivuAction& action) {
  const uint8_t* items = action.code.items();
  return codeText(std::vector<uint8_t>(items, items + action.code.count()));
}

}  // namespace com::veloq::zavuvivivu::testsupport
