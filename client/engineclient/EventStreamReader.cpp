#include "engineclient/EventStreamReader.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "logging/CustomLogger.h"
#include "logging/ProcessLogger.h"
#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_utf8.h"
#include "vqtl/StringUtil.h"

namespace com::veloq::engine {
namespace {

using logging::LoggingService;

template <typename... Args>
void log(LoggingService::LogLevel level, const char* format, const Args&... args) {
  if (transport::msgliblogger != nullptr) transport::msgliblogger->callLogger(level, format, args...);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Leading blanks: white space and the bytes of a byte-order mark. Only a
// whole mark is skipped, so a line that starts with another character whose
// encoding begins with 0xEF keeps it.
const char* skipLeading(const char* p) {
  for (;;) {
    if (isSpace(*p)) {
      ++p;
    } else if (vq_hasUTF8BOM(p)) {
      p += 3;
    } else {
      return p;
    }
  }
}

const char* skipSpaces(const char* p) {
  while (isSpace(*p)) ++p;
  return p;
}

// The event text from start, less trailing white space. Only white space is
// cut: a UTF-8 character whose last byte is 0xBB or 0xBF stays whole.
std::string trimmedText(const char* start) {
  const char* end = start + std::strlen(start);
  while (end > start && isSpace(end[-1])) --end;
  return std::string(start, end);
}

// text as UTF-8: converted from the native code page when convert is set.
std::string toUTF8(const std::string& text, bool convert) {
  if (!convert) return text;
  std::unique_ptr<char, void (*)(void*)> converted(vq_CstrToUTF8(text.c_str()), vq_free);
  return converted ? std::string(converted.get()) : text;
}

// The number of a timed batch marker, saturated at INT_MAX.
int batchNumber(const char* p) {
  long long n = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + (*p - '0');
    if (n > INT_MAX) return INT_MAX;
  }
  return static_cast<int>(n);
}

}  // namespace

bool EventStreamReader::readLine() {
  line_.clear();
  tooLong_ = false;
  char chunk[65536];
  for (;;) {
    stream->getline(chunk, sizeof chunk);
    const auto got = static_cast<std::size_t>(stream->gcount());
    const std::ios_base::iostate state = stream->rdstate();
    if ((state & std::ios_base::eofbit) != 0) {
      // The last line, without a line break, or nothing left at all.
      if (got == 0 && line_.empty() && !tooLong_) return false;
    } else if ((state & std::ios_base::badbit) != 0) {
      // No further characters can be read: treat it as the end.
      if (got == 0 && line_.empty() && !tooLong_) return false;
    }
    const bool delimiterTaken = (state & (std::ios_base::eofbit | std::ios_base::failbit)) == 0;
    const std::size_t stored = delimiterTaken && got > 0 ? got - 1 : got;
    if (!tooLong_) {
      if (line_.size() + stored > maxLineLength) {
        tooLong_ = true;
        line_.clear();
      } else {
        line_.append(chunk, stored);
      }
    }
    // Only a full chunk without the line's end asks for more.
    const bool chunkFull = (state & std::ios_base::failbit) != 0 && (state & (std::ios_base::eofbit | std::ios_base::badbit)) == 0 &&
                           stored == sizeof chunk - 1;
    if (!chunkFull) break;
    stream->clear();
  }
  // Event texts are NUL-terminated: a NUL byte ends the line's text.
  line_.resize(std::strlen(line_.c_str()));
  return true;
}

EventStreamReader::event_list_t EventStreamReader::getNextEvents(int& batchTime, bool& endOfStream,
                                                                const char* defaultChannel) {
  batchTime = 0;
  event_list_t result;
  const std::string defaultName = defaultChannel != nullptr ? defaultChannel : "";
  bool firstLine = true;
  for (;;) {
    const std::ios_base::iostate before = stream->rdstate();
    if ((before & (std::ios_base::failbit | std::ios_base::badbit)) != 0 || !readLine()) {
      endOfStream = true;
      return result;
    }
    if (firstLine) {
      if (vq_hasUTF8BOM(line_.c_str())) convertInput = false;
      firstLine = false;
    }
    if (tooLong_) {
      log(LoggingService::WARN, "Skipped an event line longer than %zu bytes", maxLineLength);
      continue;
    }

    const char* p = skipLeading(line_.c_str());
    if (*p == '\0' || *p == '#' || (p[0] == '/' && p[1] == '/')) continue;

    static constexpr std::size_t kTagLength = sizeof BATCH_TAG - 1;
    if (std::strncmp(p, BATCH_TAG, kTagLength) == 0 && (p[kTagLength] == '\0' || isSpace(p[kTagLength]))) {
      const char* q = skipSpaces(p + kTagLength);
      if (*q >= '0' && *q <= '9') {
        batchTime = batchNumber(q);
        log(LoggingService::DEBUG, "Found timed batch: %d", batchTime);
        return result;
      }
      if (*q == '\0') {
        log(LoggingService::DEBUG, "Ignoring batch tag");
        continue;
      }
      // "BATCH" and a blank before other text: an event line.
    }

    std::string channel = defaultName;
    const char* text = p;
    if (*p == '"') {
      const char* close = std::strchr(p + 1, '"');
      if (close == nullptr) throw std::runtime_error("Invalid binary data passed to pushtool");
      const char* backslash = std::strchr(p + 1, '\\');
      if (backslash == nullptr || backslash > close) {
        channel.assign(p + 1, close);
      } else {
        const char* at = p;
        unsigned long length = 0;
        std::unique_ptr<char, void (*)(void*)> name(vqtl::StringUtil::parse(at, length), std::free);
        if (at == nullptr) throw std::runtime_error("Invalid binary data passed to pushtool");
        if (!name) {
          log(LoggingService::WARN, "Failed to parse: %s", p);
          continue;
        }
        channel.assign(name.get(), length);
        close = at;
      }
      const char* comma = skipSpaces(close + 1);
      if (*comma != ',') {
        log(LoggingService::WARN, "Failed to parse: %s", p);
        continue;
      }
      text = skipSpaces(comma + 1);
    }

    result.emplace_back(toUTF8(trimmedText(text), convertInput), toUTF8(channel, convertInput));
    log(LoggingService::DEBUG, "Parsed event '%s' on channel '%s'", result.back().getText(),
        result.back().getChannel());
    if (result.size() >= kMaxGroup || returnEachEvent) return result;
  }
}

}  // namespace com::veloq::engine
