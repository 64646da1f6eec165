/*
 * Turns a visited connectivity value into C text. Scalars are written to the caller's number
 * buffer or returned as literals, and strings are passed through. With coercion, a container
 * converts its elements through nestedText, which runs a new converter one level deeper, then
 * quotes the results and hands the whole to finish. Depth and length are checked along the way,
 * since nested input could otherwise exhaust the stack or memory.
 */
#include "types/ConvertString.h"

#include <map>
#include <string>
#include <utility>

#include "connectivity/list_t.h"
#include "connectivity/map_t.h"
#include "platform/Decimal64.h"
#include "platform/Platform.h"
#include "runtime/EngineLogger.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuObjectBase.h"
#include "vqtl/StringUtil.h"

namespace com::veloq::zavuvivivu {

namespace {

using logging::LoggingService;
using com::tarnwell::connectivity10_11_1::list_t;
using com::tarnwell::connectivity10_11_1::map_t;

[[noreturn]] void refuse(const char* message) { throw ZavuvivivuException(message, "ParseException"); }

void checkLength(size_t length) {
  if (length > ConvertString::kMaxText) refuse("Connectivity value too long to convert to string");
}

// The event-text form of one string (quoted, escaped), within kMaxText.
void appendQuoted(std::string& out, const std::string& text) {
  // The quoted form goes to a buffer of its own first, because escapes can make it longer than
  // text and the limit applies to the final size. A failed check leaves out unchanged.
  StringBuffer quoted;
  vqtl::StringUtil::toString(text.c_str(), quoted);
  checkLength(out.size() + quoted.size);
  out.append(quoted.data, quoted.size);
}

}  // namespace

void ConvertString::refuseKind() { refuse("Invalid datatype, could not cast to string "); }

const char* ConvertString::operator()() const {
  if (!coerceToString_) refuse("Cannot cast empty to string ");
  return "";
}

const char* ConvertString::operator()(bool b) const {
  engineLog(LoggingService::DEBUG, b ? "Cast boolean value: true to string value : true"
                                     : "Cast boolean value: false to string value : false");
  return b ? "true" : "false";
}

const char* ConvertString::operator()(double x) const {
  // The result is numberBuffer_ itself, so a later number put through the same converter
  // overwrites this one.
  Platform::float64ToChar8(numberBuffer_, x);
  engineLog(LoggingService::DEBUG, "Cast double value: %f to string value : %s", x, numberBuffer_);
  return numberBuffer_;
}

const char* ConvertString::operator()(int64_t i) const {
  Platform::int64ToChar8(numberBuffer_, i);
  engineLog(LoggingService::DEBUG, "Cast integer value: %ld to string value : %s ", static_cast<long>(i),
            numberBuffer_);
  return numberBuffer_;
}

const char* ConvertString::operator()(trw_underlying_decimal_t d) const {
  decimal64::fromBits(d.d).toString(numberBuffer_);
  engineLog(LoggingService::DEBUG, "Cast decimal value: %s to string value : %s", numberBuffer_, numberBuffer_);
  return numberBuffer_;
}

void ConvertString::checkDepth() const {
  // The outermost container has depth 0, so depths 0 to 999 pass and the 1001st level is refused.
  // Scalars skip this check.
  if (depth_ >= kMaxNesting) refuse("Connectivity value nested too deeply to convert to string");
  // A thread with a small stack stops before the level limit.
  ZavuvivivuObjectBase::checkWalkDepth();
}

// Coercion is on for nested values whatever the caller chose, so an empty element becomes "". The
// local buffers keep it from overwriting the outer converter's text, and the std::string result
// copies the characters before those buffers go away.
std::string ConvertString::nestedText(const data_t& value) const {
  char numbers[kNumberBufferSize];
  StringBuffer text;
  ConvertString inner(numbers, text, value, true, depth_ + 1);
  return value.apply_visitor(inner);
}

const char* ConvertString::finish(const std::string& text) const {
  // Drops what an earlier conversion left in the caller's buffer; without this the new text would
  // follow the old.
  textBuffer_.size = 0;
  textBuffer_ << text.c_str();
  textBuffer_.terminate();
  engineLog(LoggingService::DEBUG, "Coerced value: to string value : %s", textBuffer_.data);
  return textBuffer_.data;
}

// The text of the list read as a sequence<string>: each element converted
// by these rules, printed as a quoted string.
const char* ConvertString::operator()(const list_t& list) const {
  // Tested before the depth, so an uncoerced container reports its kind as the error.
  if (!coerceToString_) refuseKind();
  checkDepth();
  std::string out = "[";
  bool first = true;
  for (const data_t& element : list) {
    if (!first) out += ',';
    first = false;
    // The list (true, 5) gives ["true","5"]. An inner list arrives as finished text and is quoted
    // again as one string.
    appendQuoted(out, nestedText(element));
  }
  out += ']';
  return finish(out);
}

// The text of the map read as a dictionary<string,string>: sorted by key;
// of keys that convert to the same text the last one stays.
const char* ConvertString::operator()(const map_t& map) const {
  if (!coerceToString_) refuseKind();
  checkDepth();
  std::map<std::string, std::string> entries;
  size_t length = 0;
  for (const auto& entry : map) {
    std::string key = nestedText(entry.first);
    std::string value = nestedText(entry.second);
    // Bounds the unquoted text while the pairs are gathered, before the output is built. A pair
    // counts even when its key replaces an earlier one, so duplicates can reach the limit too.
    length += key.size() + value.size();
    checkLength(length);
    entries.insert_or_assign(std::move(key), std::move(value));
  }
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : entries) {
    if (!first) out += ',';
    first = false;
    appendQuoted(out, key);
    out += ':';
    appendQuoted(out, value);
  }
  out += '}';
  return finish(out);
}

}  // namespace com::veloq::zavuvivivu
