// TimePatternCode: the descriptor bytes of an `at` timer, from which the
// engine's time pattern rebuilds the pattern when the listener is set up.
// Each of the six fields (minutes, hours, day of month, month, day of week,
// seconds) is one count byte and one kind byte per element: 0 integer, 1
// range (two values), 2 divisor, 3 wildcard, 4 sequence of integers, 5
// pattern string. A pattern written without seconds gets the field of the
// one integer 0. Templates over the builder; see CodegenSupport.h.
//
// Thread safety: the compilation's thread.
#ifndef VQENGINE_COMPILER_CODEGEN_TIMEPATTERNCODE_H
#define VQENGINE_COMPILER_CODEGEN_TIMEPATTERNCODE_H

#include <cstdint>

#include "compiler/codegen/EventExpressionBuild.h"

namespace com::veloq::zavuvivivu::codegen {

enum AtElementKind : uint8_t {
  kAtInteger = 0,
  kAtRange = 1,
  kAtDivisor = 2,
  kAtWildcard = 3,
  kAtSequence = 4,
  kAtPattern = 5,
};

// The most elements one field's count byte holds.
inline constexpr unsigned kMaxAtFieldElements = 255;

// The kind of an at value of type: integer, string pattern or sequence;
// any other type raises "Internal error: wrong type in atExpr".
uint8_t atValueKind(ZavuvivivuType* type, int line);

// Puts the count byte of kinds (one entry per element) in front of them,
// at the listener's line; a field of more elements than the byte holds
// raises "Too many elements in at field" ("OtherInternalException") at the
// field's line: the engine would read the wrong kinds and values.
void prefixAtFieldCount(Code& kinds, int fieldLine, uint32_t listenerLine);

// The seconds field of a pattern written without one: its descriptors 1,
// 0 and the captured integer 0 (ICONST0 at line).
template <class B>
void addDefaultSeconds(EventExpressionBuild<B>& build, const Site<B>& site, int line) {
  const auto listenerLine = build.info.line;
  build.patternDescriptors.addToEnd(BytecodeOpInfo::at(1, listenerLine));
  build.patternDescriptors.addToEnd(BytecodeOpInfo::at(kAtInteger, listenerLine));
  ExpressionValue<B> zero;
  emitOp(zero.code, OP_ICONST0, line);
  zero.native = site.builder->getInt64(0);
  build.capturePatternValue(site, ZavuvivivuType::integerType, zero);
}

}  // namespace com::veloq::zavuvivivu::codegen

#endif
