// InterpreterArithmetic: the value semantics of the interpreters' arithmetic,
// boolean and comparison instructions, on the raw contents of 8-byte value
// slots, so that every interpreter (and the tests) computes exactly the same
// results.
//
//   integers  signed 64-bit two's complement; +, -, *, negation wrap modulo
//             2^64; division truncates toward zero; shifts count modulo 64
//   floats    IEEE 754 binary64 as the platform computes it
//   decimals  decimal64 in binary-integer decimal encoding, through the
//             decimal library with round-half-even; its status flags are
//             discarded, so no operation here ever fails
//   booleans  the low byte of the slot; results write only that byte
//
// Contracts: divide and remainder require a non-zero divisor (the
// instruction raises its error first). The most negative integer divided by
// -1 gives itself and remainder 0, as the wrapping multiplication does, so
// no operand pair traps.
//
// Thread safety: pure functions.
#ifndef VQENGINE_INTERPRETER_INTERPRETERARITHMETIC_H
#define VQENGINE_INTERPRETER_INTERPRETERARITHMETIC_H

#include <cstdint>
#include <cstring>

#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuString;

namespace arithmetic {

// --- integers ---
inline int64_t add(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t subtract(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
inline int64_t multiply(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
inline int64_t negate(int64_t b) { return static_cast<int64_t>(uint64_t{0} - static_cast<uint64_t>(b)); }
// Whether both are non-negative and below 2^32, where a 32-bit divide gives
// the same quotient and remainder faster.
inline bool bothSmall(int64_t a, int64_t b) {
  return ((static_cast<uint64_t>(a) | static_cast<uint64_t>(b)) >> 32) == 0;
}
// b != 0. A divisor of -1 is negation, which keeps INT64_MIN / -1 from
// trapping in the hardware divide.
inline int64_t divide(int64_t a, int64_t b) {
  if (bothSmall(a, b)) return static_cast<uint32_t>(a) / static_cast<uint32_t>(b);
  return b == -1 ? negate(a) : a / b;
}
// b != 0; the sign of a. Any remainder by -1 is 0.
inline int64_t remainder(int64_t a, int64_t b) {
  if (bothSmall(a, b)) return static_cast<uint32_t>(a) % static_cast<uint32_t>(b);
  return b == -1 ? 0 : a % b;
}
inline int64_t shiftLeft(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) << (static_cast<uint64_t>(b) & 63));
}
// Arithmetic (sign-filling) shift.
inline int64_t shiftRight(int64_t a, int64_t b) { return a >> (static_cast<uint64_t>(b) & 63); }

// --- booleans: the low byte of a slot ---
inline unsigned char lowByte(const ZavuvivivuValue& slot) { return *reinterpret_cast<const unsigned char*>(&slot); }
// Write the low byte only; the other seven bytes keep what the slot held.
inline void storeByte(ZavuvivivuValue& slot, unsigned char byte) { *reinterpret_cast<unsigned char*>(&slot) = byte; }
inline unsigned char boolNot(unsigned char b) { return b ^ 1; }
inline unsigned char boolAnd(unsigned char a, unsigned char b) { return a == 0 ? 0 : b; }
inline unsigned char boolOr(unsigned char a, unsigned char b) { return a != 0 ? 1 : (b != 0 ? 1 : 0); }
inline unsigned char boolXor(unsigned char a, unsigned char b) { return (a != 0) != (b != 0) ? 1 : 0; }
inline unsigned char boolEqual(unsigned char a, unsigned char b) { return a ^ b ^ 1; }

// --- floats ---
// Flips the sign bit only, so -0.0 and NaNs come out as IEEE negation says.
inline double floatNegate(double b) {
  uint64_t bits;
  std::memcpy(&bits, &b, sizeof bits);
  bits ^= uint64_t{1} << 63;
  double r;
  std::memcpy(&r, &bits, sizeof r);
  return r;
}

// --- decimals (encodings in, encodings out) ---
uint64_t decimalAdd(uint64_t a, uint64_t b);
uint64_t decimalSubtract(uint64_t a, uint64_t b);
uint64_t decimalMultiply(uint64_t a, uint64_t b);
uint64_t decimalDivide(uint64_t a, uint64_t b);
uint64_t decimalNegate(uint64_t b);
// The library's quiet comparisons: unordered operands (a NaN) give true for
// decimalNotEqual and false for the rest.
bool decimalEqual(uint64_t a, uint64_t b);
bool decimalNotEqual(uint64_t a, uint64_t b);
bool decimalLess(uint64_t a, uint64_t b);
bool decimalLessEqual(uint64_t a, uint64_t b);
bool decimalGreater(uint64_t a, uint64_t b);
bool decimalGreaterEqual(uint64_t a, uint64_t b);

// --- any values ---
// Equality and three-way order as the `any` type defines them; when that
// type asks for its comparability check, values whose types do not support
// the operation raise "IllegalArgumentException".
bool anyEqual(ZavuvivivuValue a, ZavuvivivuValue b);
int anyCompare(ZavuvivivuValue a, ZavuvivivuValue b);

// --- strings ---
// Byte-wise order of the two texts as strcmp gives it (negative, 0,
// positive). The same object compares equal without reading its text.
int stringCompare(ZavuvivivuString* a, ZavuvivivuString* b);

}  // namespace arithmetic

}  // namespace com::veloq::zavuvivivu

#endif
