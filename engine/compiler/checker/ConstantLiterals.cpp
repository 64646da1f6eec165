#include "compiler/checker/ConstantLiterals.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "logging/LoggingService.h"
#include "platform/Platform.h"
#include "platform/PlatformText.h"
#include "runtime/EngineLogger.h"
#include "types/InternedStrings.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuStringStatic.h"
#include "vqcommon/vq_buffer.h"

// The library's default configuration (arguments by value, the rounding
// mode and a status word per call), as the decimal methods use it.
#include <bid_conf.h>
#include <bid_functions.h>

namespace com::veloq::zavuvivivu {

namespace {

constexpr int kOutOfRange = 34;

// The literal's text with the minus of a unary minus in front and, for
// decimals, without the suffix letter: in a small buffer, so that the
// common short literal costs no allocation. (Integers are read in place
// unless negated; floats always, since negating a double is exact.)
class NumberText {
 public:
  NumberText(const char* text, bool negated, size_t dropLast) {
    size_t n = std::strlen(text);
    n = dropLast > n ? 0 : n - dropLast;
    const size_t total = n + (negated ? 1 : 0);
    char* out = total < sizeof(small_) ? small_ : (large_.resize(total), large_.data());
    if (negated) out[0] = '-';
    std::memcpy(out + (negated ? 1 : 0), text, n);
    out[total] = '\0';
    text_ = out;
  }
  NumberText(const NumberText&) = delete;
  NumberText& operator=(const NumberText&) = delete;

  char* get() { return text_; }

 private:
  char small_[64];
  std::string large_;
  char* text_;
};

}  // namespace

int64_t integerLiteral(CheckSite& site, const char* text, bool negated, CheckSite::Node* node) {
  int error = 0;
  if (!negated) {
    const int64_t value = vq_char8ToInt64(text, nullptr, &error);
    if (error == kOutOfRange) site.error(node, std::string("Integer constant is too large: ") + text);
    return value;
  }
  NumberText number(text, negated, 0);
  const int64_t value = vq_char8ToInt64(number.get(), nullptr, &error);
  if (error == kOutOfRange) site.error(node, std::string("Integer constant is too large: ") + number.get());
  return value;
}

double floatLiteral(CheckSite& site, const char* text, bool negated, CheckSite::Node* node) {
  // Negation is exact, so a negated literal is its literal negated.
  const double value = Platform::char8ToFloat64(text, nullptr);
  if (!std::isfinite(value)) site.error(node, "Floating point literal out of range");
  return negated ? -value : value;
}

uint64_t decimalLiteral(CheckSite& site, const char* text, bool negated, CheckSite::Node* node) {
  NumberText number(text, negated, 1);
  _IDEC_flags flags = 0;
  const BID_UINT64 value = bid64_from_string(number.get(), BID_ROUNDING_TO_NEAREST, &flags);
  if (!bid64_isFinite(value)) site.error(node, "Decimal literal out of range");
  return value;
}

ZavuvivivuString* stringLiteral(CheckSite& site, const char* quoted) {
  const size_t n = std::strlen(quoted);
  const std::string inner = n < 2 ? std::string() : std::string(quoted + 1, n - 2);
  char* raw = escapedToRawString(inner.c_str());
  ZavuvivivuString* value = InternedStrings::instance.getInterned(raw, std::strlen(raw), ZavuvivivuObjectBase::nullArgs);
  if (value == nullptr) {
    if (engineLogEnabled(logging::LoggingService::TRACE)) {
      // A package's texts stay out of the log.
      if (site.fromPackage()) {
        engineLog(logging::LoggingService::TRACE, "Interning string from VIZ");
      } else {
        engineLog(logging::LoggingService::TRACE, "Interning %s", raw);
      }
    }
    value = ZavuvivivuStringStatic::create(raw);
  }
  std::free(raw);
  return value;
}

}  // namespace com::veloq::zavuvivivu
