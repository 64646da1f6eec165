/*
 * Turns millisecond times into Date header text through a formatter kept per thread. The
 * current-time call adds a per-thread cache of the last text, so threads share no state and need
 * no lock.
 */
#include "http/HTTPDateFormat.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

#include "platform/Platform.h"

namespace com::veloq {

namespace {

constexpr int32_t kMaxLength = 63;

std::unique_ptr<icu::SimpleDateFormat> createFormat() {
  UErrorCode status = U_ZERO_ERROR;
  auto format = std::make_unique<icu::SimpleDateFormat>(
      icu::UnicodeString("EEE, dd MMM yyyy HH:mm:ss 'GMT'", -1, US_INV), icu::Locale("en", "US"), status);
  if (U_FAILURE(status)) return nullptr;
  // The quoted GMT in the pattern is only literal text; without this zone the hours would be local
  // yet labelled GMT. The format takes ownership of the zone.
  format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString("GMT", -1, US_INV)));
  return format;
}

// ICU's formatters are not safe for concurrent use: one per thread.
icu::SimpleDateFormat* threadFormat() {
  // Runs once per thread, so a failed creation stays null and that thread keeps answering
  // kFallback.
  thread_local std::unique_ptr<icu::SimpleDateFormat> format = createFormat();
  return format.get();
}

}  // namespace

std::string HTTPDateFormat::format(uint64_t millisSinceEpoch) {
  icu::SimpleDateFormat* format = threadFormat();
  if (format == nullptr) return kFallback;
  icu::UnicodeString text;
  format->format(static_cast<UDate>(millisSinceEpoch), text);
  char bytes[kMaxLength + 1];
  const int32_t length = text.extract(0, kMaxLength, bytes, sizeof bytes, US_INV);
  if (text.isBogus() || length <= 0 || length > kMaxLength) return kFallback;
  return std::string(bytes, static_cast<size_t>(length));
}

std::string HTTPDateFormat::now() {
  // The text changes once a second: each thread formats it only then.
  thread_local uint64_t formattedSecond = UINT64_MAX;
  thread_local std::string formatted;
  const uint64_t millis = Platform::sysTime();
  // 1000 and 1999 both give second 1 and share a text; 2000 formats again.
  if (millis / 1000 != formattedSecond) {
    formatted = format(millis);
    formattedSecond = millis / 1000;
  }
  return formatted;
}

}  // namespace com::veloq
