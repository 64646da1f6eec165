// ConvertString: reads one connectivity value as the text of an ROZ string.
//
//   char numbers[ConvertString::kNumberBufferSize];
//   StringBuffer text;
//   ConvertString convert(numbers, text, datum, coerceToString);
//   const char* s = datum.apply_visitor(convert);   // valid while both live
//
// boolean "true"/"false"; double the shortest text that reads back the same;
// integer its decimal text; decimal its canonical text; strings (owned or
// borrowed) themselves. Lists and maps become the event text of a
// sequence<string> / dictionary<string,string> parsed from them (nested
// values by these rules) only with coerceToString; empty becomes "" only
// with coerceToString. Each conversion logs one DEBUG line.
//
// Errors: ZavuvivivuException ("ParseException"): "Invalid datatype, could
// not cast to string " (lists and maps without coercion, buffers, custom),
// "Cannot cast empty to string ", "Connectivity value too long to convert
// to string" once a container's text passes kMaxText bytes, and, past
// kMaxNesting coerced levels of containers, "Connectivity value nested too
// deeply to convert to string"
// (or, on a thread whose stack runs short first, the walk-depth error of
// ZavuvivivuObjectBase::checkWalkDepth).
//
// Thread safety: one converter per conversion; any thread.
#ifndef VQENGINE_TYPES_CONVERTSTRING_H
#define VQENGINE_TYPES_CONVERTSTRING_H

#include <cstddef>
#include <string>

#include "connectivity/trw_data.h"
#include "connectivity/data_t.h"
#include "engineclient/StringBuffer.h"
#include "execution/CorrObjBaseConstructorArgs.h"

namespace com::veloq::zavuvivivu {

class ConvertString {
 public:
  using result_type = const char*;
  using data_t = com::tarnwell::connectivity10_11_1::data_t;

  // Holds a double, a 64-bit integer or a decimal text with its NUL.
  static constexpr size_t kNumberBufferSize = 32;
  // Coerced containers nest at most this deep.
  static constexpr unsigned kMaxNesting = 1000;
  // A coerced container's text is at most this long. Each level quotes the
  // text of the levels inside it, so escapes double with every level and a
  // few dozen levels would otherwise make gigabytes.
  static constexpr size_t kMaxText = 16777216;

  // depth: the coerced containers around datum (0 at the top).
  ConvertString(char* numberBuffer, StringBuffer& textBuffer, const data_t& datum, bool coerceToString,
                unsigned depth = 0)
      : numberBuffer_(numberBuffer),
        textBuffer_(textBuffer),
        datum_(datum),
        coerceToString_(coerceToString),
        depth_(depth) {}

  // The text of one nested value converted with coercion.
  std::string nestedText(const data_t& value) const;

  const char* operator()() const;
  const char* operator()(bool b) const;
  const char* operator()(double x) const;
  const char* operator()(int64_t i) const;
  const char* operator()(trw_underlying_decimal_t d) const;
  const char* operator()(const char* s) const { return s; }
  const char* operator()(const com::tarnwell::connectivity10_11_1::list_t&) const;
  const char* operator()(const com::tarnwell::connectivity10_11_1::map_t&) const;
  // Buffers and custom values.
  template <typename Other>
  const char* operator()(const Other&) const {
    refuseKind();
  }

 private:
  [[noreturn]] static void refuseKind();
  // Places the coerced text of a container in the text buffer.
  const char* finish(const std::string& text) const;
  void checkDepth() const;

  char* numberBuffer_;
  StringBuffer& textBuffer_;
  const data_t& datum_;
  bool coerceToString_;
  unsigned depth_;
};

}  // namespace com::veloq::zavuvivivu

#endif
