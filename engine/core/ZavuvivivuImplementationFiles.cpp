// Code and events from files: event streams played into the engine's input,
// and the entries of the initialisation list, each injected by the path
// its file ending names.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include "config/FileText.h"
#include "core/ClientIntake.h"
#include "core/EventStreamPacer.h"
#include "core/InitInjectThread.h"
#include "core/RefusedEventLines.h"
#include "core/ZavuvivivuImplementation.h"
#include "engineclient/EngineException.h"
#include "logging/LoggingService.h"
#include "platform/Platform.h"
#include "threads/AutoMutex.h"
#include "runtime/EngineLogger.h"
#include "transport/MessageTransfer.h"

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;

// The file name after its last '/' or '\', or the whole name.
std::string shortFileName(const std::string& fileName) {
  const std::string::size_type slash = fileName.find_last_of("/\\");
  return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

// Whether the caller's stop has come while the file was read (running
// cleared, under mutex): what was read is then not injected. Without a
// running flag, never.
bool stopCame(bool* running, Mutex* mutex) {
  if (running == nullptr) return false;
  AutoMutex held(mutex);
  return !*running;
}

}  // namespace

RefusedEventLines ZavuvivivuImplementation::injectEvtStream(std::istream& in, const std::string& fileName,
                                                            const std::string& encoding, bool* running,
                                                            Condition* wake, Mutex* mutex, bool noReplay) {
  if (!in.good()) {
    throw EngineException(("Couldn't open input file '" + fileName + "' : " + std::strerror(errno)).c_str());
  }
  const unsigned long self = message::GetComponentPhysicalID();
  const ComponentIDTuple sender(self, self);
  const std::string senderName = shortFileName(fileName);
  EventStreamPacer pacer(in, encoding != "UTF-8", &in == &std::cin);
  pacer.setWakeUp(running, wake, mutex);
  pacer.setSource(senderName);
  RefusedEventLines refused;
  pacer.setSkippedLine([&](unsigned long line, const std::string& text, const std::string& cause) {
    refused.refusedLine(line, text, cause);
  });
  uint64_t taken = 0;
  {
    const RefusedEventLines::Scope reporting(refused);
    pacer.play([&](const char** texts, const char** channels, unsigned count) {
      // A client's stream takes nothing more once the server is stopping.
      if (ClientIntake::cutsThisThread()) throw ClientIntake::Closed(taken);
      // Counted before it is sent: a restart never sends an event twice.
      // The reader's last group at the end of the input may be empty: a
      // file that sent nothing (a FIFO no writer came to before a stop)
      // has not begun, and a restart injects it.
      if (count != 0) InitInjectThread::noteQueued();
      refused.setGroupLines(pacer.groupLines());
      sendEvents(sender, texts, channels, count, senderName.c_str(), false, noReplay);
      taken += count;
    });
  }
  return refused;
}

void ZavuvivivuImplementation::injectFile(const std::string& fileName, const char* encoding, bool* running,
                                          Condition* wake, Mutex* mutex) {
  injectFileFrom(fileName, nullptr, encoding, running, wake, mutex);
}

void ZavuvivivuImplementation::injectFileFrom(const std::string& fileName, std::istream* content,
                                              const char* encoding, bool* running, Condition* wake, Mutex* mutex) {
  TextList errors;
  TextList warnings;
  try {
    if (encoding == nullptr) throw std::logic_error("basic_string: construction from null is not valid");
    std::string declared(encoding);
    // A name shorter than the ending fails with the library's own message.
    const std::string ending = fileName.substr(fileName.size() - 4);
    // The whole content: from the caller's stream, or the file's.
    const auto whole = [&](std::string& fromEncoding, bool raw) {
      if (content != nullptr) return readEntireStream(*content, fileName, fromEncoding, raw);
      return readEntireFile(fileName, "UTF-8", fromEncoding, raw);
    };
    if (ending == ".jar" || ending == ".viz") {
      // The inject paths count bytes in 32 bits: a larger file is refused
      // before it is read rather than injected cut short (a FIFO's size is
      // known once read).
      const auto refuseAbove32Bits = [&](std::uintmax_t size) {
        if (size <= UINT32_MAX) return;
        throw std::runtime_error("File " + fileName + " is too large to inject (" + std::to_string(size) + " bytes)");
      };
      std::error_code unknown;
      const std::uintmax_t size = std::filesystem::file_size(fileName, unknown);
      if (!unknown) refuseAbove32Bits(size);
      std::string unused = declared;
      const std::string bytes = whole(unused, true);
      refuseAbove32Bits(bytes.size());
      if (stopCame(running, mutex)) return;
      const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
      if (ending == ".jar") {
        std::string failure = injectJava(data, static_cast<uint32_t>(bytes.size()), warnings, fileName.c_str());
        if (!failure.empty()) errors.push_back(failure);
      } else {
        injectVIZ(data, static_cast<uint32_t>(bytes.size()), errors, warnings, fileName.c_str());
      }
    } else if (ending == ".mon") {
      std::string fromEncoding = declared;
      const std::string text = whole(fromEncoding, false);
      if (stopCame(running, mutex)) return;
      injectMonitor(text.c_str(), warnings, errors, fileName.c_str());
    } else if (ending == ".evt") {
      engineLog(LoggingService::INFO, "Sending initialization events from %s", fileName.c_str());
      if (content != nullptr) {
        injectEvtStream(*content, fileName, declared, running, wake, mutex, false);
      } else {
        std::unique_ptr<std::ifstream> in(Platform::openIFStreamUTF8(fileName.c_str(), true));
        injectEvtStream(*in, fileName, declared, running, wake, mutex, false);
      }
    } else if (ending == ".qry") {
      errors.emplace_back("Query files not supported as initialize-time injections");
    } else if (ending == ".sdf") {
      errors.emplace_back("Scenario files not supported as initialize-time injections");
    } else {
      errors.emplace_back(
          "Filename not recognized as a supported initialize-time injection (should be one of .mon, .evt, .jar or "
          ".viz)");
    }
  } catch (const std::exception& e) {
    errors.push_back(e.what());
  }

  const std::string shortName = shortFileName(fileName);
  for (const std::string& warning : warnings) {
    engineLog(LoggingService::WARN, "%s: Warning: %s", shortName.c_str(), warning.c_str());
  }
  for (const std::string& error : errors) engineLog(LoggingService::ERROR, "%s: %s", shortName.c_str(), error.c_str());
  if (!errors.empty()) throw std::runtime_error("Initialization injection failure " + errors.front());
}

}  // namespace com::veloq::zavuvivivu
