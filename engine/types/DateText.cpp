/*
 * Turns a time in seconds into readable text through an ICU date formatter built for the call.
 */
#include "types/DateText.h"

#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

namespace com::veloq::zavuvivivu {

std::string dateText(double seconds) {
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat format(icu::UnicodeString("EEE MMM dd HH:mm:ss yyyy"), status);
  std::string text;
  if (U_FAILURE(status)) return text;
  icu::UnicodeString out;
  // UDate counts milliseconds, so 1.5 seconds is passed as 1500.0.
  format.format(static_cast<UDate>(seconds * 1000.0), out);
  out.toUTF8String(text);
  return text;
}

}  // namespace com::veloq::zavuvivivu
