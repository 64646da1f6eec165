// Data_tToString: the one text form of a connectivity value, for log lines
// and diagnostics. Not a serialisation: strings are written as they are, so
// the text cannot be parsed back. Forms: "(null)", true/false, floats as the
// shortest text that reads back (1E0, 1.5E-1, -2.5E2, NaN, Infinity),
// integers in decimal, decimals in their canonical text, strings unchanged,
// lists [a,b], maps name:{k:v,...} in slot order, buffers [0x00,0x0A],
// "(custom)".
//
// Writing never recurses on the stack, however deep the value.
//
// Thread safety: reads the value only; it must not change meanwhile.
#ifndef CONNECTIVITY_DATA_T_TO_STRING_H
#define CONNECTIVITY_DATA_T_TO_STRING_H

#include <cstdint>
#include <string>

#include "connectivity/data_t.h"

namespace com::tarnwell::connectivity10_11_1 {

class Data_tToString {
 public:
  using result_type = std::string;

  std::string operator()() const;
  std::string operator()(bool b) const;
  std::string operator()(double d) const;
  std::string operator()(int64_t i) const;
  std::string operator()(trw_underlying_decimal_t d) const;
  std::string operator()(const char* text) const;
  std::string operator()(const list_t& list) const;
  std::string operator()(const map_t& map) const;
  std::string operator()(const buffer_t& buffer) const;
  std::string operator()(const trw_underlying_custom_t& custom) const;
};

}  // namespace com::tarnwell::connectivity10_11_1

#endif
