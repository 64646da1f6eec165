#include "testsupport/BytecodeAssembler.h"

#include <cctype>
#include <sstream>
#include <stdexcept>

#include "types/OpcodeLookup.h"
#include "types/ZavuvivivuAction.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {

// The operand widths of each opcode, in order (u8, u16, s16, u32).
const char* const kOperandWidths[kOpcodeCount] = {
    "",  // 0
    "",  // 1
    "",  // 2
    "",  // 3
    "",  // 4
    "",  // 5
    "",  // 6
    "",  // 7
    "",  // 8
    "",  // 9
    "",  // 10
    "",  // 11
    "",  // 12
    "",  // 13
    "",  // 14
    "",  // 15
    "",  // 16
    "",  // 17
    "",  // 18
    "",  // 19
    "",  // 20
    "",  // 21
    "",  // 22
    "",  // 23
    "",  // 24
    "",  // 25
    "",  // 26
    "",  // 27
    "",  // 28
    "",  // 29
    "",  // 30
    "",  // 31
    "",  // 32
    "",  // 33
    "",  // 34
    "",  // 35
    "",  // 36
    "",  // 37
    "",  // 38
    "",  // 39
    "",  // 40
    "",  // 41
    "",  // 42
    "",  // 43
    "",  // 44
    "",  // 45
    "",  // 46
    "",  // 47
    "",  // 48
    "",  // 49
    "",  // 50
    "",  // 51
    "",  // 52
    "",  // 53
    "",  // 54
    "",  // 55
    "",  // 56
    "",  // 57
    "",  // 58
    "u16",  // 59
    "u32",  // 60
    "u16 u16",  // 61
    "",  // 62
    "",  // 63
    "",  // 64
    "",  // 65
    "",  // 66
    "u16",  // 67
    "u16",  // 68
    "u16",  // 69
    "u16",  // 70
    "u16",  // 71
    "u16",  // 72
    "u16",  // 73
    "",  // 74
    "",  // 75
    "",  // 76
    "",  // 77
    "",  // 78
    "",  // 79
    "s16",  // 80
    "s16",  // 81
    "s16",  // 82
    "u16",  // 83
    "",  // 84
    "u16",  // 85
    "u16",  // 86
    "u16",  // 87
    "u16",  // 88
    "u32",  // 89
    "u32",  // 90
    "u16 u16",  // 91
    "",  // 92
    "",  // 93
    "",  // 94
    "s16 u8",  // 95
    "u8",  // 96
    "",  // 97
    "",  // 98
    "u16",  // 99
    "u16",  // 100
    "u16 u16",  // 101
    "",  // 102
    "",  // 103
    "u16",  // 104
    "u16",  // 105
    "u16",  // 106
    "u16",  // 107
    "",  // 108
    "",  // 109
    "u16",  // 110
    "u16 u16",  // 111
    "u16 u16",  // 112
    "u16 u16 u16",  // 113
    "u16 u16",  // 114
    "u16 u16",  // 115
    "u16",  // 116
    "u16",  // 117
    "u16 u16",  // 118
    "u16 u16",  // 119
    "u16 u16",  // 120
    "u16 u16 u16",  // 121
    "u16 u16 u16",  // 122
    "u16",  // 123
    "u16 u16 s16",  // 124
    "u16",  // 125
    "u16",  // 126
    "u16 u16",  // 127
    "u16 u16",  // 128
    "u16",  // 129
    "u16 u16 u16",  // 130
    "u16 u16 u16",  // 131
    "s16 u16 u16",  // 132
    "",  // 133
    "u16",  // 134
    "u16",  // 135
    "",  // 136
    "",  // 137
    "",  // 138
    "u16",  // 139
    "u16",  // 140
    "u16",  // 141
    "",  // 142
    "",  // 143
    "u16",  // 144
};

std::vector<std::string> splitWords(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

unsigned widthBytes(const std::string& width) {
  if (width == "u8") return 1;
  if (width == "u32") return 4;
  return 2;
}

}  // namespace

BytecodeAssembler& BytecodeAssembler::op(const char* name) {
  checkComplete();
  int opcode = findOpcode(name);
  if (opcode < 0) throw std::logic_error(std::string("No instruction ") + name);
  start_ = size();
  bytes_.push_back(static_cast<uint8_t>(opcode));
  lines_.push_back(line_);
  widths_ = splitWords(kOperandWidths[opcode]);
  nextWidth_ = 0;
  return *this;
}

BytecodeAssembler& BytecodeAssembler::raw(uint8_t byte) {
  bytes_.push_back(byte);
  lines_.push_back(line_);
  return *this;
}

void BytecodeAssembler::operand(const char* width, uint64_t value) {
  if (nextWidth_ >= widths_.size() || widths_[nextWidth_] != width) {
    throw std::logic_error(std::string("Operand ") + width + " does not fit instruction " +
                           opcodeLookup[bytes_[start_]].name);
  }
  ++nextWidth_;
  for (unsigned i = widthBytes(width); i-- > 0;) raw(static_cast<uint8_t>(value >> (8 * i)));
}

BytecodeAssembler& BytecodeAssembler::u8(unsigned value) {
  if (value > 0xFF) throw std::logic_error("u8 operand out of range");
  operand("u8", value);
  return *this;
}

BytecodeAssembler& BytecodeAssembler::u16(unsigned value) {
  if (value > 0xFFFF) throw std::logic_error("u16 operand out of range");
  operand("u16", value);
  return *this;
}

BytecodeAssembler& BytecodeAssembler::s16(int value) {
  if (value < -32768 || value > 32767) throw std::logic_error("s16 operand out of range");
  operand("s16", static_cast<uint16_t>(value));
  return *this;
}

BytecodeAssembler& BytecodeAssembler::u32(uint32_t value) {
  operand("u32", value);
  return *this;
}

BytecodeAssembler& BytecodeAssembler::to(const std::string& label) {
  const unsigned position = size();
  s16(0);
  fixups_.push_back({position, start_ + 1 + opcodeLookup[bytes_[start_]].operandBytes, label});
  return *this;
}

BytecodeAssembler& BytecodeAssembler::label(const std::string& name) {
  checkComplete();
  if (!labels_.emplace(name, size()).second) throw std::logic_error("Label defined twice: " + name);
  return *this;
}

BytecodeAssembler& BytecodeAssembler::line(uint32_t line) {
  line_ = line;
  return *this;
}

BytecodeAssembler& BytecodeAssembler::text(const std::string& source) {
  std::string cleaned;
  bool comment = false;
  for (char c : source) {
    if (c == '#') comment = true;
    if (c == '\n') comment = false;
    if (!comment) cleaned += (c == ';' || c == '\n') ? '\n' : c;
  }
  std::istringstream lines(cleaned);
  for (std::string statement; std::getline(lines, statement);) {
    std::vector<std::string> words = splitWords(statement);
    size_t w = 0;
    while (w < words.size() && words[w].back() == ':') {
      label(words[w].substr(0, words[w].size() - 1));
      ++w;
    }
    if (w == words.size()) continue;
    op(words[w++].c_str());
    for (; w < words.size(); ++w) {
      const std::string& word = words[w];
      const bool number = std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '-';
      const std::string width = nextWidth_ < widths_.size() ? widths_[nextWidth_] : "";
      if (!number) {
        to(word);
      } else if (width == "s16") {
        s16(std::stoi(word));
      } else if (width == "u32") {
        u32(static_cast<uint32_t>(std::stoul(word)));
      } else if (width == "u8") {
        u8(static_cast<unsigned>(std::stoul(word)));
      } else {
        u16(static_cast<unsigned>(std::stoul(word)));
      }
    }
  }
  return *this;
}

void BytecodeAssembler::checkComplete() const {
  if (nextWidth_ != widths_.size()) {
    throw std::logic_error(std::string("Instruction ") + opcodeLookup[bytes_[start_]].name + " lacks operands");
  }
}

unsigned BytecodeAssembler::positionOf(const std::string& label) const {
  auto found = labels_.find(label);
  if (found == labels_.end()) throw std::logic_error("No label " + label);
  return found->second;
}

std::vector<uint8_t> BytecodeAssembler::bytes() const {
  checkComplete();
  std::vector<uint8_t> code = bytes_;
  for (const Fixup& fixup : fixups_) {
    const long offset = static_cast<long>(positionOf(fixup.label)) - static_cast<long>(fixup.end);
    if (offset < -32768 || offset > 32767) throw std::logic_error("Jump to " + fixup.label + " beyond 16 bits");
    code[fixup.position] = static_cast<uint8_t>(static_cast<uint16_t>(offset) >> 8);
    code[fixup.position + 1] = static_cast<uint8_t>(offset);
  }
  return code;
}

vqtl::List<BytecodeOpInfo> BytecodeAssembler::list() const {
  std::vector<uint8_t> code = bytes();
  vqtl::List<BytecodeOpInfo> out;
  for (size_t i = 0; i < code.size(); ++i) out.addToEnd(BytecodeOpInfo::at(code[i], lines_[i]));
  return out;
}

void BytecodeAssembler::install(ZavuvivivuAction& action, uint32_t frameSize) const {
  vqtl::List<BytecodeOpInfo> code = list();
  action.setCode(code);
  action.frameSize = frameSize;
}

}  // namespace com::veloq::zavuvivivu::testsupport
