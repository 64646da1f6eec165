#include "engineclient/EventStreamReader.h"

#include <boost/scoped_array.hpp>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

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

// Blanks: white space and the three byte values of a UTF-8 byte-order mark.
bool isBlank(char c) {
  const auto u = static_cast<unsigned char>(c);
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || u == 0xEF || u == 0xBB ||
         u == 0xBF;
}

const char* skipBlanks(const char* p) {
  while (isBlank(*p)) ++p;
  return p;
}

// The event text from start, less trailing blanks.
std::string trimmedText(const char* start) {
  const char* end = start + std::strlen(start);
  while (end > start && isBlank(end[-1])) --end;
  return std::string(start, end);
}

// text as UTF-8: converted from the native code page when convert is set.
std::string toUTF8(std::string text, bool convert) {
  if (!convert) return text;
  std::unique_ptr<char, void (*)(void*)> converted(vq_CstrToUTF8(text.c_str()), vq_free);
  return converted ? std::string(converted.get()) : text;
}

// The number of a timed batch marker; beyond int it is clamped to INT_MAX.
int batchNumber(const char* p) {
  errno = 0;
  long n = std::strtol(p, nullptr, 10);
  if (errno == ERANGE || n > INT_MAX) return INT_MAX;
  return static_cast<int>(n);
}

// The characters getline stored: gcount less the line feed it took.
unsigned long storedCount(const std::istream& in) {
  const auto got = static_cast<unsigned long>(in.gcount());
  const bool delimiterTaken = (in.rdstate() & (std::ios_base::eofbit | std::ios_base::failbit)) == 0;
  return delimiterTaken && got > 0 ? got - 1 : got;
}

}  // namespace

bool readDynamic(char*& line, boost::scoped_array<char>& storage, unsigned long& length, std::istream& in) {
  char* bigger = new char[2 * length];
  std::memcpy(bigger, line, length);
  storage.reset(bigger);
  line = bigger;
  in.getline(bigger + length, static_cast<std::streamsize>(length));
  const unsigned long wanted = length - 1;
  const unsigned long got = storedCount(in);
  length += got;
  const std::ios_base::iostate state = in.rdstate();
  if (got == wanted && (state & (std::ios_base::failbit | std::ios_base::badbit)) != 0 &&
      (state & std::ios_base::eofbit) == 0) {
    in.clear();
    return true;
  }
  return false;
}

void EventStreamReader::skip(const std::string& text, const std::string& cause) {
  const std::string where = std::to_string(lines_) + (source.empty() ? "" : " of " + source);
  if (text.empty()) {
    log(LoggingService::WARN, "Skipped event line %s: %s", where.c_str(), cause.c_str());
  } else {
    log(LoggingService::WARN, "Skipped event line %s: %s: %s", where.c_str(), cause.c_str(), text.c_str());
  }
  if (onSkippedLine) onSkippedLine(lines_, text, cause);
}

EventStreamReader::LineState EventStreamReader::readLine(char* buffer, char*& line,
                                                         boost::scoped_array<char>& storage) {
  line = buffer;
  stream->getline(buffer, static_cast<std::streamsize>(kLineBuffer));
  const std::ios_base::iostate state = stream->rdstate();
  unsigned long length = storedCount(*stream);
  if ((state & std::ios_base::eofbit) != 0 && (state & (std::ios_base::failbit | std::ios_base::badbit)) != 0) {
    return LineState::End;
  }
  if ((state & std::ios_base::badbit) != 0) return LineState::End;
  ++lines_;
  if ((state & std::ios_base::failbit) != 0) {
    // Not the end: either the line did not fit or the stream cannot be read.
    if (length != kLineBuffer - 1) return LineState::End;
    stream->clear();
    bool unended = true;
    while (length <= maxLineLength && (unended = readDynamic(line, storage, length, *stream))) {
    }
    if (length > maxLineLength) {
      // Only the rest of a line whose end has not been read yet is passed
      // over: once its end was read, the next line is the next one's.
      if (unended) stream->ignore(std::numeric_limits<std::streamsize>::max(), '\n');
      return LineState::TooLong;
    }
    if ((stream->rdstate() & std::ios_base::eofbit) == 0) stream->clear();
  }
  if (length > maxLineLength) return LineState::TooLong;
  // Event texts are NUL-terminated: a NUL byte ends the line's text.
  line[length] = '\0';
  return LineState::Line;
}

EventStreamReader::event_list_t EventStreamReader::getNextEvents(int& batchTime, bool& endOfStream,
                                                                const char* defaultChannel) {
  batchTime = 0;
  event_list_t result;
  result.reserve(returnEachEvent ? 1 : kMaxGroup);
  const std::string defaultName = defaultChannel != nullptr ? defaultChannel : "";
  bool firstLine = true;
  // Every line is read into the start of the reader's buffer; only longer
  // ones take heap blocks, doubling in size.
  if (!buffer_) buffer_.reset(new char[kLineBuffer]);
  boost::scoped_array<char> storage;
  for (;;) {
    char* line = nullptr;
    const LineState got = readLine(buffer_.get(), line, storage);
    if (got == LineState::End) {
      endOfStream = true;
      return result;
    }
    if (firstLine) {
      if (got == LineState::Line && vq_hasUTF8BOM(line)) convertInput = false;
      firstLine = false;
    }
    if (got == LineState::TooLong) {
      skip("", "it is longer than " + std::to_string(maxLineLength) + " bytes");
      continue;
    }

    const char* p = skipBlanks(line);
    if (*p == '\0' || *p == '#' || (p[0] == '/' && p[1] == '/')) continue;

    static constexpr std::size_t kTagLength = sizeof BATCH_TAG - 1;
    if (*p == BATCH_TAG[0] && std::strncmp(p, BATCH_TAG, kTagLength) == 0 &&
        (p[kTagLength] == '\0' || isBlank(p[kTagLength]))) {
      const char* q = skipBlanks(p + kTagLength);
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
      // A quote left open skips its line alone: the lines around it are events.
      if (close == nullptr) {
        skip(p, "its channel name has no closing quote");
        continue;
      }
      const char* backslash = std::strchr(p + 1, '\\');
      if (backslash == nullptr || backslash > close) {
        channel.assign(p + 1, close);
      } else {
        const char* at = p;
        unsigned long length = 0;
        std::unique_ptr<char, void (*)(void*)> name(vqtl::StringUtil::parse(at, length), std::free);
        if (at == nullptr) {
          skip(p, "its channel name has no closing quote");
          continue;
        }
        if (!name) {
          skip(p, "its channel name has an escape that is not one of \\\" \\\\ \\n \\r \\t");
          continue;
        }
        channel.assign(name.get(), length);
        close = at;
      }
      const char* comma = skipBlanks(close + 1);
      if (*comma != ',') {
        skip(p, "no comma follows its channel name");
        continue;
      }
      text = skipBlanks(comma + 1);
    }

    result.emplace_back(toUTF8(trimmedText(text), convertInput), toUTF8(std::move(channel), convertInput), lines_);
    log(LoggingService::DEBUG, "Parsed event '%s' on channel '%s'", result.back().getText(),
        result.back().getChannel());
    if (result.size() >= kMaxGroup || returnEachEvent) return result;
  }
}

}  // namespace com::veloq::engine
