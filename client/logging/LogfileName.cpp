#include "logging/LogfileName.h"

#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string_view>

#include "threads/AutoMutex.h"
#include "threads/Mutex.h"
#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_utf8.h"

namespace com::veloq::logging {

namespace {

constexpr const char* kFailedTime = "XX-XX-XX_NN.NN.NN";

// A new formatter for the time placeholders (local time zone, default
// locale), owned by the caller; null, with status set, when ICU cannot make
// one.
std::unique_ptr<icu::SimpleDateFormat> createFormat(UErrorCode& status) {
  auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString("yyyy-MM-dd_HH.mm.ss", -1, US_INV), status);
  if (U_FAILURE(status)) format.reset();
  return format;
}

// The process-wide rotation state.
class RotationState {
 public:
  RotationState() : m_format(createFormat(m_formatStatus)), m_startTime(formatNowLocked()), m_rotationTime(m_startTime) {}

  const std::string& startTime() const { return m_startTime; }

  void read(uint64_t& id, std::string& rotationTime) {
    AutoMutex guard(&m_mutex);
    id = m_id;
    rotationTime = m_rotationTime;
  }

  void rotate() {
    AutoMutex guard(&m_mutex);
    ++m_id;
    m_rotationTime = formatNowLocked();
  }

  std::string now() {
    AutoMutex guard(&m_mutex);
    return formatNowLocked();
  }

 private:
  // An ICU formatter must not be used by two threads at once, so every use
  // is under m_mutex (or in the constructor, before anyone else can see it).
  std::string formatNowLocked() {
    timespec clock{};
    clock_gettime(CLOCK_REALTIME, &clock);
    int64_t millis = (static_cast<int64_t>(clock.tv_sec) * 1000000000 + clock.tv_nsec) / 1000000;
    UErrorCode status = m_formatStatus;
    if (m_format != nullptr) {
      icu::UnicodeString text;
      m_format->format(static_cast<UDate>(millis), text, nullptr, status);
      if (U_SUCCESS(status)) {
        char* utf8 = vq_getUTF8(reinterpret_cast<const uint16_t*>(text.getTerminatedBuffer()));
        if (utf8 != nullptr) {
          std::string result(utf8);
          vq_free(utf8);
          return result;
        }
        status = U_INVALID_CHAR_FOUND;
      }
    }
    fprintf(stderr, "Failed to format current time for logfileName: %s\n", u_errorName(status));
    return kFailedTime;
  }

  Mutex m_mutex{"LogfileName::mutex"};
  UErrorCode m_formatStatus = U_ZERO_ERROR;
  std::unique_ptr<icu::SimpleDateFormat> m_format;  // Used under m_mutex.
  const std::string m_startTime;
  uint64_t m_id = 1;           // Under m_mutex.
  std::string m_rotationTime;  // Under m_mutex.
};

RotationState& rotationState() {
  // Never destroyed: services may still expand names while the process ends.
  static RotationState* state = new RotationState;
  return *state;
}

// Made while the library loads, so that the start time is the load time.
[[maybe_unused]] const RotationState& loadTimeState = rotationState();

void replaceFirst(std::string& text, std::string_view placeholder, const std::string& value) {
  std::string::size_type at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
}

}  // namespace

LogfileName::LogfileName() : m_text("stderr"), m_substitute(false) {}

LogfileName::LogfileName(const std::string& text, bool /*flag*/)
    : m_text(text.empty() ? "stderr" : text), m_substitute(!text.empty()) {}

std::string LogfileName::concreteName() const {
  if (!m_substitute) return m_text;
  RotationState& state = rotationState();
  uint64_t id;
  std::string rotationTime;
  state.read(id, rotationTime);
  char idText[24];
  snprintf(idText, sizeof idText, "%03" PRIu64, id);

  std::string name = m_text;
  replaceFirst(name, "${ID}", idText);
  replaceFirst(name, "${PID}", std::to_string(getpid()));
  replaceFirst(name, "${START_TIME}", state.startTime());
  replaceFirst(name, "${ROTATION_TIME}", rotationTime);
  return name;
}

void LogfileName::rotateNames() { rotationState().rotate(); }

std::string LogfileName::now() { return rotationState().now(); }

}  // namespace com::veloq::logging
