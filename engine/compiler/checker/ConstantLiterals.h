// ConstantLiterals: the conversion of ROZ literal texts into engine values,
// with the range checks of the checker's constant expressions.
//
// Numbers are given as their token text and whether a unary minus stands
// over the literal: the minus is parsed with the digits, so the most
// negative integer is accepted. After a range error the converted value is
// still returned, so checking goes on with the literal's type.
//
//   integer  "Integer constant is too large: <text with its minus>"
//   float    "Floating point literal out of range" (infinite or NaN)
//   decimal  "Decimal literal out of range" (the suffix letter is dropped,
//            the rest read as a 64-bit decimal rounded to nearest even)
//
// Strings are given with their quotes; escapes are replaced and the engine
// string is the interned one with that text, or a new static (never freed)
// string.
//
// Thread safety: as TypeUse; the interned-string table has its own lock.
#ifndef VQENGINE_COMPILER_CHECKER_CONSTANTLITERALS_H
#define VQENGINE_COMPILER_CHECKER_CONSTANTLITERALS_H

#include <cstddef>
#include <cstdint>

#include "compiler/checker/CheckSite.h"
#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuString;

int64_t integerLiteral(CheckSite& site, const char* text, bool negated, CheckSite::Node* node);
double floatLiteral(CheckSite& site, const char* text, bool negated, CheckSite::Node* node);
// The BID encoding of the decimal.
uint64_t decimalLiteral(CheckSite& site, const char* text, bool negated, CheckSite::Node* node);
// quoted: the token text, quotes included.
ZavuvivivuString* stringLiteral(CheckSite& site, const char* quoted);

}  // namespace com::veloq::zavuvivivu

#endif
