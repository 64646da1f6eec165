#include "events/EventParser.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <typeinfo>

#include "execution/ExternalEvent.h"
#include "types/EventParserException.h"
#include "types/EventParserOffsetException.h"
#include "execution/ClockTick.h"
#include "events/WireText.h"
#include "events/ZavuvivivuEvent.h"
#include "execution/Context.h"
#include "logging/LoggingService.h"
#include "runtime/EngineCoreServices.h"
#include "runtime/EngineLogger.h"
#include "runtime/EngineState.h"
#include "types/NamedObject.h"
#include "events/ZavuvivivuEventType.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuObjectBase.h"
#include "vqcommon/vq_utf8.h"
#include "vqtl/StringUtil.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

std::atomic<double> EventParser::latestParsedTime{0.0};

namespace {

// The time formatters, tried in this order; SimpleDateFormat is not safe for
// concurrent use, so every use holds formattersMutex.
std::mutex formattersMutex;
std::unique_ptr<icu::SimpleDateFormat> timeParser;
std::unique_ptr<icu::SimpleDateFormat> timeParserZulu;
std::unique_ptr<icu::SimpleDateFormat> timeParserUTC;

// ICU's date parser scales a field by a power of ten as long as its digit
// run and faults (SIGFPE in ICU 72) on a run of some twenty digits, as in a
// fraction of a second written out too far. No time of the accepted forms
// has a run longer than this, so longer ones are refused before ICU reads
// them.
constexpr unsigned long kMaxTimeDigitRun = 9;

bool hasOverlongDigitRun(const char* text, unsigned long length) {
  unsigned long run = 0;
  for (unsigned long i = 0; i < length; ++i) {
    run = text[i] >= '0' && text[i] <= '9' ? run + 1 : 0;
    if (run > kMaxTimeDigitRun) return true;
  }
  return false;
}

std::unique_ptr<icu::SimpleDateFormat> makeFormatter(const char* pattern) {
  UErrorCode status = U_ZERO_ERROR;
  auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern), status);
  if (U_FAILURE(status)) throw std::runtime_error("Cannot create time formatter to parse external clock ticks");
  status = U_ZERO_ERROR;
  icu::Calendar* calendar = icu::Calendar::createInstance(icu::TimeZone::createTimeZone("UTC"), status);
  if (calendar == nullptr || U_FAILURE(status)) {
    delete calendar;
    throw std::runtime_error("Cannot create time formatter to parse external clock ticks");
  }
  format->adoptCalendar(calendar);
  return format;
}

// White space at a byte, as ICU classifies it. Only ASCII bytes qualify:
// bytes of multi-byte characters are never blanks on their own (a trailing
// 0x85 of a UTF-8 character must not be cut off a name).
bool isBlankByte(char c) {
  auto byte = static_cast<unsigned char>(c);
  // Printable ASCII, as every type name ends, is answered without ICU.
  if (byte > ' ' && byte < 0x7f) return false;
  return byte < 0x80 && u_isWhitespace(byte);
}

bool tagMatches(const char* text, size_t nameLength, const char* tag) {
  return nameLength <= strlen(tag) && strncmp(text, tag, nameLength) == 0;
}

std::string formatDouble(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

CorrObjBaseConstructorArgs parserArgs(ThreadLocalCache* cache) {
  CorrObjBaseConstructorArgs args = ZavuvivivuObjectBase::nullArgs;
  args.fromParser = true;
  if (cache != nullptr) args.cache = cache;
  return args;
}

// The event type's name copied with a terminator: on the stack when short.
class NameCopy {
 public:
  NameCopy(const char* text, size_t length)
      : heap_(length > EventParser::kStackNameLength ? std::make_unique<char[]>(length + 1) : nullptr) {
    char* target = heap_ != nullptr ? heap_.get() : stack_;
    memcpy(target, text, length);
    target[length] = '\0';
  }
  const char* get() const { return heap_ != nullptr ? heap_.get() : stack_; }

 private:
  char stack_[EventParser::kStackNameLength + 1];
  std::unique_ptr<char[]> heap_;
};

// The event type found is, but for a few built-ins of derived classes, of
// the class itself: a comparison of its type information spares those the
// walk of the class graph that a cast does on every event read.
ZavuvivivuEventType* asEventType(NamedObject* found) {
  if (typeid(*found) == typeid(ZavuvivivuEventType)) return static_cast<ZavuvivivuEventType*>(found);
  return dynamic_cast<ZavuvivivuEventType*>(found);
}

}  // namespace

void EventParser::init() {
  auto withZone = makeFormatter("y-MM-dd'T'HH:mm:ss.SSSZZZZZ");
  auto zulu = makeFormatter("y-MM-dd'T'HH:mm:ss.SSS'Z'");
  auto utc = makeFormatter("y-MM-dd'T'HH:mm:ss.SSS");
  std::lock_guard<std::mutex> held(formattersMutex);
  timeParser = std::move(withZone);
  timeParserZulu = std::move(zulu);
  timeParserUTC = std::move(utc);
}

bool EventParser::typeTagLength(const char*& text, size_t& nameLength, size_t& afterParenthesis) {
  const char* open = strchr(text, '(');
  if (open == nullptr) return false;
  const char* end = open;
  while (end > text && isBlankByte(end[-1])) --end;
  nameLength = static_cast<size_t>(end - text);
  afterParenthesis = static_cast<size_t>(open - text) + 1;
  return true;
}

Executor* EventParser::parse(unsigned long flags, const char* channel, const char* text,
                             NameStoreReadLock& lock, bool allowClockTags, bool external, bool enqueued,
                             unsigned long* flushCount, bool* isEvent, ThreadLocalCache* cache,
                             const char** ignored) {
  lock.acquire();
  engineLog(LoggingService::DEBUG, "Eventparser::parse(%s)", text);
  if (!vq_isUTF8(text)) throw EventParserException("Not well-formed UTF-8", "");
  size_t nameLength = 0;
  size_t afterParenthesis = 0;
  if (!typeTagLength(text, nameLength, afterParenthesis)) throw EventParserException("Can't find opening bracket", "");
  if (text[0] != '&') {
    if (isEvent != nullptr) *isEvent = true;
    return handleEvent(flags, channel, text, nameLength, external, enqueued, cache, lock, ignored);
  }
  if (!allowClockTags) return nullptr;
  if (tagMatches(text, nameLength, "&TIME")) {
    if (isEvent != nullptr) *isEvent = true;
    handleTime(text, afterParenthesis, false, lock);
    return nullptr;
  }
  if (tagMatches(text, nameLength, "&SETTIME")) {
    // A deleter queued on a context takes the name store's write side: hold
    // no read lock while waiting for the contexts to drain.
    lock.release();
    try {
      Context::flushAllQueues();
    } catch (...) {
      lock.acquire();
      throw;
    }
    lock.acquire();
    handleTime(text, afterParenthesis, true, lock);
    return nullptr;
  }
  if (flushCount != nullptr && tagMatches(text, nameLength, "&FLUSHING")) {
    if (isEvent != nullptr) *isEvent = false;
    const char* cursor = text + afterParenthesis;
    ZavuvivivuType::StringParseArgs args(&cursor, parserArgs(cache), nullptr, &lock);
    ZavuvivivuValue count;
    ZavuvivivuType::integerType->parse(count, args);
    *flushCount = count.u;
    return nullptr;
  }
  throw EventParserException("Unknown tag", "");
}

Executor* EventParser::handleEvent(unsigned long flags, const char* channel, const char*& text, size_t nameLength,
                                   bool external, bool enqueued, ThreadLocalCache* cache,
                                   NameStoreReadLock& lock, const char** ignored) {
  NameCopy name(text, nameLength);
  NamedObject* found = lock.lookupHeld(text, nameLength);
  if (found == nullptr) throw EventParserException(std::string("Unable to find event type: ") + name.get(), name.get());
  ZavuvivivuEventType* type = asEventType(found);
  if (type == nullptr) throw EventParserException(std::string(text) + " is not an event type", name.get());
  if (!type->isValueType) {
    throw EventParserException(std::string(name.get()) + " cannot be used as an event type", name.get());
  }
  if (!type->isSendable) throw EventParserException("Type " + std::string(text) + " is unroutable", name.get());
  if (type->parsableState == 0) {
    throw EventParserException("Event type " + type->getFullName() + " is in the process of being deleted",
                               name.get());
  }

  const char* cursor = text;
  ZavuvivivuType::StringParseArgs::AliasVector aliases;
  ZavuvivivuType::StringParseArgs args(&cursor, parserArgs(cache), &aliases, &lock);
  ZavuvivivuValue value;
  value.o = nullptr;
  try {
    type->parse(value, args);
  } catch (...) {
    if (value.o != nullptr) value.o->deepDelete();
    try {
      throw;
    } catch (const EventParserOffsetException& e) {
      throw EventParserException(std::string(e.what()) + " at offset " + std::to_string(e.getOffset()) + " (member " +
                                     e.getMember() + "): Expecting " + type->getExpectedFormat(),
                                 name.get());
    } catch (const ZavuvivivuException& e) {
      throw EventParserException(std::string(e.what()) + ": Expecting " + type->getExpectedFormat(), name.get());
    } catch (const std::exception& e) {
      engineLog(LoggingService::WARN, "Unknown error parsing incoming event: %s", e.what());
      throw EventParserException("Format of event not as expected", name.get());
    } catch (...) {
      engineLog(LoggingService::WARN, "Unknown error parsing incoming event");
      throw EventParserException("Format of event not as expected", name.get());
    }
  }
  if (ignored != nullptr) {
    const char* after = cursor;
    while (isBlankByte(*after)) ++after;
    *ignored = *after != '\0' ? after : nullptr;
  }
  auto* event = static_cast<ZavuvivivuEvent*>(value.o);
  event->setTransType(ZavuvivivuEvent::transModeOf(external, enqueued));
  // Once events of the type go to receivers that want text, those get the
  // line's own bytes while the event still renders to them.
  if (type->isSentAsText()) event->keepWireText(WireText::make(event, text, static_cast<size_t>(cursor - text)));
  if ((flags & kExternalEventExecutor) != 0) {
    return new ExternalEvent(text, channel != nullptr ? channel : "", ClockTick::now.load(), event, external);
  }
  return event;
}

void EventParser::handleTime(const char*& text, size_t afterParenthesis, bool setTime,
                             NameStoreReadLock& lock) {
  const char* tag = setTime ? "&SETTIME" : "&TIME";
  if (!EngineState::externalClock.load()) {
    throw EventParserException("Trying to send a clock event into a zavuvivivu not configured for it", tag);
  }
  double time = 0.0;
  parseTime(text, afterParenthesis, time, tag, lock);
  double previous = latestParsedTime.exchange(time);
  auto* tick = new ClockTick(time);
  tick->wentBackwards = previous > time;
  tick->timeSet = tick->wentBackwards || setTime;
  if (tick->timeSet) engineLog(LoggingService::INFO, "Set time to %.2f", time);
  EngineCoreServices::services()->injectClockTick(tick);
}

void EventParser::parseTime(const char*& text, size_t afterParenthesis, double& time, const char* tag,
                            NameStoreReadLock& lock) {
  const char* cursor = text + afterParenthesis;
  while (isBlankByte(*cursor)) ++cursor;
  if (*cursor == '"') {
    unsigned long length = 0;
    char* quoted = vqtl::StringUtil::parse(cursor, length);
    if (quoted == nullptr) throw EventParserException("Could not parse string time", tag);
    if (hasOverlongDigitRun(quoted, length)) {
      free(quoted);
      throw EventParserException("Could not parse string time", tag);
    }
    icu::UnicodeString string = icu::UnicodeString::fromUTF8(icu::StringPiece(quoted, static_cast<int32_t>(length)));
    free(quoted);
    ++cursor;
    bool parsed = false;
    {
      std::lock_guard<std::mutex> held(formattersMutex);
      for (icu::SimpleDateFormat* format : {timeParser.get(), timeParserZulu.get(), timeParserUTC.get()}) {
        if (format == nullptr) continue;
        // The whole text is the time: one with text after it ("...Zx") is
        // no time, as "5x" is none.
        icu::ParsePosition position(0);
        const UDate millis = format->parse(string, position);
        if (position.getErrorIndex() < 0 && position.getIndex() == string.length()) {
          time = millis / 1000.0;
          parsed = true;
          break;
        }
      }
    }
    if (!parsed) throw EventParserException("Could not parse string time", tag);
  } else {
    ZavuvivivuType::StringParseArgs args(&cursor, ZavuvivivuObjectBase::nullArgs, nullptr, &lock);
    ZavuvivivuValue value;
    try {
      ZavuvivivuType::floatType->parse(value, args);
    } catch (const ZavuvivivuException& e) {
      throw EventParserException(e.what(), tag);
    }
    time = value.f;
  }
  const std::string prefix = "Clock event contains out of bounds time: ";
  if (time < 0.0) throw EventParserException(prefix + formatDouble(time) + " < 0.0", tag);
  if (time > ClockTick::kLatestTime) {
    throw EventParserException(prefix + formatDouble(time) + " > " + formatDouble(ClockTick::kLatestTime), tag);
  }
  if (std::isnan(time)) throw EventParserException(prefix + formatDouble(time), tag);
  // Blanks may stand around the time, as around an event's fields.
  while (isBlankByte(*cursor)) ++cursor;
  if (*cursor != ')') throw EventParserException("Can't find closing bracket in time event", tag);
  text = cursor;
}

void EventParser::checkDelimeter(char c, const char* detail, bool last) {
  if (last) {
    if (c != ')') throw EventParserException("Expected closing parantheses in event", detail);
  } else if (c != ',') {
    throw EventParserException("Expected comma in event", detail);
  }
}

namespace {

// Reads one value of type at cursor with args' construction arguments;
// a reader's failure becomes an EventParserException with detail.
ZavuvivivuValue readField(ZavuvivivuType* type, const char*& cursor, ZavuvivivuType::StringParseArgs& args,
                          const char* detail) {
  ZavuvivivuType::StringParseArgs fieldArgs = args;
  fieldArgs.cursor = &cursor;
  ZavuvivivuValue value;
  try {
    type->parse(value, fieldArgs);
  } catch (const ZavuvivivuException& e) {
    throw EventParserException(e.what(), detail);
  }
  return value;
}

}  // namespace

uint64_t EventParser::parseUint64(const char*& cursor, ZavuvivivuType::StringParseArgs& args, const char* detail,
                                  bool last) {
  ZavuvivivuValue value = readField(ZavuvivivuType::integerType, cursor, args, detail);
  if (value.i < 0) throw EventParserException("Expected an unsigned integer", detail);
  checkDelimeter(*cursor, detail, last);
  ++cursor;
  return value.u;
}

bool EventParser::parseBoolean(const char*& cursor, ZavuvivivuType::StringParseArgs& args, const char* detail,
                               bool last) {
  ZavuvivivuValue value = readField(ZavuvivivuType::boolType, cursor, args, detail);
  checkDelimeter(*cursor, detail, last);
  ++cursor;
  return value.asBool();
}

}  // namespace com::veloq::zavuvivivu
