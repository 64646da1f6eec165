// DebugInfo: the position record of one byte of an action's byte code: the
// source line, the debugger's breakpoint bookkeeping and the coverage record
// of the position. An action keeps one per code byte, so an interpreter
// position maps to its line by plain indexing.
//
// Thread safety: written by the compiler before the code runs; the saved
// byte and breakpoint id are changed by the debugger, which serialises them.
#ifndef VQENGINE_TYPES_DEBUGINFO_H
#define VQENGINE_TYPES_DEBUGINFO_H

#include <cstdint>
#include <memory>
#include <string>

namespace com::veloq::zavuvivivu {

class Coverage;
class ZavuvivivuType;

struct DebugInfo {
  // The code byte the debugger replaced by a breakpoint opcode (1 when none).
  uint8_t savedOpcode = 1;
  // The breakpoint's id while the byte is replaced.
  uint32_t breakpointId = 0;
  uint32_t line = 0;
  // On the opcode of DYNAMICCALL and DYNAMICVOIDCALL: the signature type of
  // the called action value (its parameter count and whether it returns a
  // value, for the stack analysis); null elsewhere.
  const ZavuvivivuType* signature = nullptr;
  std::shared_ptr<Coverage> coverage;

  // While coverage reporting is on, replaces the position's coverage record
  // by a new one for (fileName, line), registered as code in the report;
  // does nothing while it is off.
  void init(const std::string& fileName);

  // The code-coverage collector as the positions see it, installed by the
  // collector (interpreter/CoverageReport) when the engine loads; until
  // then coverage is never on.
  struct CoverageCollector {
    // Whether coverage is being collected now.
    bool (*isOn)();
    // Replaces position's record by a new one for (fileName, its line),
    // registered as code.
    void (*recordCode)(DebugInfo& position, const std::string& fileName);
  };
  // collector outlives every position.
  static void setCoverageCollector(const CoverageCollector* collector);
  static bool coverageOn();
};

}  // namespace com::veloq::zavuvivivu

#endif
