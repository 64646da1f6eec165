// The codec's two ICU date formatters and their status words, kept out of
// BrindlemarCodec.h so that only the codec's own sources include ICU:
// timeFormatter formats request dates and parses returned ones in the
// configured zone; utcTimeFormatter formats the current time for the status
// details.
//
// Thread safety: the codec's (one thread at a time).
#ifndef VQ_PLUGINS_BRINDLEMAR_BRINDLEMARDATES_H
#define VQ_PLUGINS_BRINDLEMAR_BRINDLEMARDATES_H

#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>

#include "BrindlemarCodec.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

inline constexpr char16_t kTimePattern[] = u"yyyy-MM-dd'T'HH:mm:ss.SSSXXX";
inline constexpr char16_t kUTCPattern[] = u"yyyy-MM-dd'T'HH:mm:ss.SSS'Z'";

struct BrindlemarCodec::DateFormats {
  UErrorCode timeStatus = U_ZERO_ERROR;
  std::unique_ptr<icu::SimpleDateFormat> timeFormatter;
  UErrorCode utcStatus = U_ZERO_ERROR;
  std::unique_ptr<icu::SimpleDateFormat> utcTimeFormatter;
};

// The UTF-8 form of text ("" when it cannot be converted).
std::string utf8Of(const icu::UnicodeString& text);

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
