#include "types/RegexFunctions.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <memory>
#include <stdexcept>

#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_utf8.h"

namespace com::veloq::zavuvivivu {

namespace {

const char* const kConversionFailed = "Failed to allocate memory in CUTF8 library";

// The marker that asks replace to change every match.
const icu::UnicodeString GLOBAL_REPLACE_FLAG_OPTION(u"(!g)");
// What takes each marker's place: nothing.
const icu::UnicodeString NOTHING;

struct VqFree {
  void operator()(void* p) const { vq_free(p); }
};

// A UTF-16 copy of a UTF-8 text, and a read-only ICU view of it; the view
// lives no longer than the copy.
class Utf16Text {
 public:
  explicit Utf16Text(const char* utf8) : copy_(vq_getUTF16(utf8)) {
    if (copy_ == nullptr) throw std::runtime_error(kConversionFailed);
    view_.setTo(true, reinterpret_cast<const char16_t*>(copy_.get()), -1);
  }
  icu::UnicodeString& view() { return view_; }

 private:
  std::unique_ptr<uint16_t, VqFree> copy_;
  icu::UnicodeString view_;
};

void check(UErrorCode status) {
  if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
}

std::string to_string_type(icu::UnicodeString& text) {
  std::unique_ptr<char, VqFree> utf8(vq_getUTF8(reinterpret_cast<const uint16_t*>(text.getTerminatedBuffer())));
  if (utf8 == nullptr) throw std::runtime_error(kConversionFailed);
  return std::string(utf8.get());
}

// A matcher of pattern over text with flags 0 and the time and stack
// limits; both strings must outlive it.
std::unique_ptr<icu::RegexMatcher> makeMatcher(const icu::UnicodeString& pattern, const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(new icu::RegexMatcher(pattern, text, 0, status));
  check(status);
  matcher->setTimeLimit(RegexFunctions::kTimeLimitSteps, status);
  matcher->setStackLimit(RegexFunctions::kStackLimitBytes, status);
  check(status);
  return matcher;
}

}  // namespace

bool RegexFunctions::matches(const char* text, const char* pattern) {
  Utf16Text pattern16(pattern);
  Utf16Text text16(text);
  std::unique_ptr<icu::RegexMatcher> matcher = makeMatcher(pattern16.view(), text16.view());
  UErrorCode status = U_ZERO_ERROR;
  bool whole = matcher->matches(status);
  check(status);
  return whole;
}

std::vector<std::string> RegexFunctions::search(const char* text, const char* pattern) {
  Utf16Text pattern16(pattern);
  Utf16Text text16(text);
  std::unique_ptr<icu::RegexMatcher> matcher = makeMatcher(pattern16.view(), text16.view());
  std::vector<std::string> found;
  UErrorCode status = U_ZERO_ERROR;
  while (matcher->find(status)) {
    icu::UnicodeString match = matcher->group(status);
    check(status);
    found.push_back(to_string_type(match));
  }
  // find answers false also when the time or stack limit stopped it.
  check(status);
  return found;
}

std::string RegexFunctions::replace(const char* text, const char* pattern, const char* replacement) {
  Utf16Text replacement16(replacement);
  Utf16Text pattern16(pattern);
  Utf16Text text16(text);
  icu::UnicodeString& regex = pattern16.view();
  bool global = regex.startsWith(GLOBAL_REPLACE_FLAG_OPTION);
  // Every marker goes, not only the leading one (the view is copied first).
  if (global) regex.findAndReplace(GLOBAL_REPLACE_FLAG_OPTION, NOTHING);
  std::unique_ptr<icu::RegexMatcher> matcher = makeMatcher(regex, text16.view());
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString result =
      global ? matcher->replaceAll(replacement16.view(), status) : matcher->replaceFirst(replacement16.view(), status);
  check(status);
  return to_string_type(result);
}

}  // namespace com::veloq::zavuvivivu
