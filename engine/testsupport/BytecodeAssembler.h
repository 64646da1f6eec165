// testsupport::BytecodeAssembler: builds an action's byte code for tests
// from opcode names and operands, with labels for jump offsets, and installs
// it into an action with a frame size set by hand (there is no compiler or
// stack analysis to compute it in these tests).
//
// Instructions are appended by name, each followed by exactly its operands
// (their widths come from the instruction set); a jump operand may name a
// label, resolved to the s16 offset from the end of its instruction:
//
//   testsupport::BytecodeAssembler code;
//   code.label("loop").op("LLOAD").u16(0).op("IF").to("done").op("GOTO").to("loop");
//   code.label("done").op("RETURNVOID");
//   code.install(action, 6);
//
// or the same as text: instructions separated by newlines or ';', "name:"
// defines a label, operands are integers or label names, '#' starts a
// comment:
//
//   code.text("loop: LLOAD 0; IF done; GOTO loop\n done: RETURNVOID");
//
// raw() appends any byte (an opcode that does not exist, a broken operand).
// A mistake in the test's code (an unknown name or label, a wrong operand
// count or width, an offset beyond 16 bits) throws std::logic_error.
//
// Thread safety: none; one test builds one assembler.
#ifndef VQENGINE_TESTSUPPORT_BYTECODEASSEMBLER_H
#define VQENGINE_TESTSUPPORT_BYTECODEASSEMBLER_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "types/BytecodeOpInfo.h"
#include "vqtl/List.h"

namespace com::veloq::zavuvivivu {
class ZavuvivivuAction;
}

namespace com::veloq::zavuvivivu::testsupport {

class BytecodeAssembler {
 public:
  // Appends the instruction named name (a mnemonic of the instruction set).
  BytecodeAssembler& op(const char* name);
  // Appends one byte as it is, outside any instruction's checks.
  BytecodeAssembler& raw(uint8_t byte);
  // Operands of the current instruction, big-endian.
  BytecodeAssembler& u8(unsigned value);
  BytecodeAssembler& u16(unsigned value);
  BytecodeAssembler& s16(int value);
  BytecodeAssembler& u32(uint32_t value);
  // An s16 jump operand: the offset from the end of the current
  // instruction to label (resolved when the code is taken).
  BytecodeAssembler& to(const std::string& label);
  // Defines label at the next byte to be appended.
  BytecodeAssembler& label(const std::string& name);
  // The source line of the bytes appended from now on (1 at the start).
  BytecodeAssembler& line(uint32_t line);
  // Appends the instructions of source (see the file comment).
  BytecodeAssembler& text(const std::string& source);

  // The position of label in the code.
  unsigned positionOf(const std::string& label) const;
  // Bytes appended so far.
  unsigned size() const { return static_cast<unsigned>(bytes_.size()); }
  // The code with every jump resolved.
  std::vector<uint8_t> bytes() const;
  // The code as the code generator's byte list.
  vqtl::List<BytecodeOpInfo> list() const;
  // Installs the code into action (ZavuvivivuAction::setCode) and sets its
  // frame size.
  void install(ZavuvivivuAction& action, uint32_t frameSize) const;

 private:
  struct Fixup {
    unsigned position;  // the operand's first byte
    unsigned end;       // the end of its instruction
    std::string label;
  };
  // Appends an operand of the width the current instruction expects next.
  void operand(const char* width, uint64_t value);
  // Throws unless the current instruction has all its operands.
  void checkComplete() const;

  std::vector<uint8_t> bytes_;
  std::vector<uint32_t> lines_;
  std::map<std::string, unsigned> labels_;
  std::vector<Fixup> fixups_;
  uint32_t line_ = 1;
  // The current instruction: its start, its operand widths and how many of
  // them are appended.
  unsigned start_ = 0;
  std::vector<std::string> widths_;
  size_t nextWidth_ = 0;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
