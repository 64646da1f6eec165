#include "core/LogCoalescer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "logging/CoalescedLine.h"
#include "runtime/EngineLogger.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

namespace {

using logging::LoggingService;

// A copy of text with every byte that is below 32 as a signed character
// (control bytes and every byte from 0x80 up) replaced by "_".
std::string cleanText(const char* text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<signed char>(c) < 32) c = '_';
  }
  return out;
}

// A copy of text with the control bytes 0 to 31 replaced by "_"; other
// bytes (UTF-8 names of sources, messages) stay.
std::string cleanControl(const char* text) {
  std::string out(text == nullptr ? "" : text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 32) c = '_';
  }
  return out;
}

}  // namespace

LogCoalescer::LogCoalescer() : lock_("LogCoalescer"), disabled_(std::getenv("VQ_DISABLE_LOG_COALESCER") != nullptr) {}

void LogCoalescer::log(const char* text, const char* error, const char* source) {
  if (!engineLogEnabled(LoggingService::WARN)) return;
  std::string cleanSource = cleanControl(source);
  std::string cleanError = cleanControl(error);
  if (text != nullptr) {
    engineLog(LoggingService::WARN, "Failed to parse the event \"%s\" from %s due to the error: %s",
              cleanText(text).c_str(), cleanSource.c_str(), cleanError.c_str());
  } else {
    engineLog(LoggingService::WARN, "Failed to parse event from %s due to the error: %s", cleanSource.c_str(),
              cleanError.c_str());
  }
}

template <class Write>
void LogCoalescer::countOrWrite(Kind kind, const std::string& typeName, const Write& write) {
  if (disabled_) {
    write();
    return;
  }
  auto& counts = counts_[kind];
  for (;;) {
    lock_.readLock(false, false);
    auto it = counts.find(typeName);
    if (it != counts.end()) {
      // Exactly one caller sees the count leave 0 and writes the full line,
      // still under the read side so that no summary comes in between.
      if (it->second->fetch_add(1, std::memory_order_relaxed) == 0) {
        try {
          write();
        } catch (...) {
          lock_.readUnlock();
          throw;
        }
      }
      lock_.readUnlock();
      return;
    }
    lock_.readUnlock();
    lock_.writeLock(0);
    try {
      counts.try_emplace(typeName, std::make_unique<std::atomic<uint32_t>>(0));
    } catch (...) {
      lock_.writeUnlock();
      throw;
    }
    lock_.writeUnlock();
  }
}

void LogCoalescer::coalesceOrLog(const char* text, const char* error, const char* source,
                                 const std::string& typeName) {
  // Failures of no known type share one count: a flood of texts that are
  // no event at all costs one line per summary too.
  countOrWrite(typeName.empty() ? kUntyped : kUnparsed, typeName, [&] { log(text, error, source); });
}

void LogCoalescer::ignoredText(const char* text, const char* ignored, const char* source,
                               const std::string& typeName) {
  countOrWrite(kIgnoredText, typeName, [&] {
    if (!engineLogEnabled(LoggingService::WARN)) return;
    // The event as read: the text before what was ignored, without the
    // white space between.
    const char* end = ignored;
    while (end > text && static_cast<unsigned char>(end[-1]) <= ' ') --end;
    const std::string event = cleanText(std::string(text, end).c_str());
    const size_t length = std::strlen(ignored);
    std::string shown = cleanText(std::string(ignored, std::min(length, kIgnoredShown)).c_str());
    if (length > kIgnoredShown) shown += "...";
    engineLog(LoggingService::WARN,
              "Ignored %zu bytes after the event \"%s\" from %s: \"%s\"; a line or message carries one event",
              length, event.c_str(), cleanControl(source).c_str(), shown.c_str());
  });
}

void LogCoalescer::logCaughtException(const char* text, const char* source) {
  try {
    throw;
  } catch (const ZavuvivivuException& e) {
    coalesceOrLog(text, e.what(), source, e.getType());
  } catch (const std::exception& e) {
    coalesceOrLog(text, e.what(), source, std::string());
  } catch (...) {
    coalesceOrLog(text, "unknown reason", source, std::string());
  }
}

void LogCoalescer::reset() {
  // The summary of each kind, for one report and for several.
  static const char* const summaries[kKinds][2] = {
      {"One event of type \"%s\" could not be parsed", "%d events of type \"%s\" could not be parsed"},
      {"One event of type \"%s\" was followed by text that was ignored",
       "%d events of type \"%s\" were followed by text that was ignored"},
      // Counted under the empty name, which the texts do not show.
      {"One event of no known type could not be parsed%s", "%d events of no known type could not be parsed%s"}};
  lock_.writeLock(0);
  for (int kind = 0; kind < kKinds; ++kind) {
    for (const auto& [type, count] : counts_[kind]) {
      uint32_t n = count->load(std::memory_order_relaxed);
      // The first report was written in full; the summary counts the rest.
      if (n == 2) {
        engineLog(LoggingService::WARN, summaries[kind][0], type.c_str());
      } else if (n > 2) {
        engineLog(LoggingService::WARN, summaries[kind][1], static_cast<int>(n - 1), type.c_str());
      }
    }
    counts_[kind].clear();
  }
  lock_.writeUnlock();
  // The plug-ins' repeated lines are summarised with the engine's own.
  logging::CoalescedLine::summariseAll();
}

}  // namespace com::veloq::zavuvivivu
