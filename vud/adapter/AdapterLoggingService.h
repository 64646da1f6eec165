// AdapterLoggingService: the adapter log (VUD_Log) seen as a logging
// service, for the parts of the client library that log through one (the
// management pages). Its threshold is the adapter log's level, read and
// set there, so a level set by management and one set by a reloaded
// configuration are the same level.
//
// Thread safety: as the adapter log, any thread at any time.
#ifndef VUD_ADAPTER_ADAPTERLOGGINGSERVICE_H
#define VUD_ADAPTER_ADAPTERLOGGINGSERVICE_H

#include <cstdarg>
#include <string>

#include "logging/AbstractLoggingService.h"

namespace vud {

class AdapterLoggingService : public com::veloq::logging::AbstractLoggingService {
 public:
  AdapterLoggingService();

  bool logItemArgs(const char* category, int level, const char* fmt, va_list args, const char* name) override;
  bool logItemArgsLocked(const char* category, int level, const char* fmt, va_list args, const char* name) override;
  bool logMultilineItemArgs(int level, const char* fmt, va_list args) override;
  using AbstractLoggingService::getThreshold;
  using AbstractLoggingService::isEnabled;
  int getThreshold() override;
  bool isEnabled(int level) override { return getThreshold() >= level; }
  void setThreshold(LogLevel level) override;
  std::string getFilename() override;
  int getFD() override;
  // The adapter log's file is the configuration's: not changed from here.
  bool setFilename(const com::veloq::logging::LogfileName&, bool) override { return false; }
  bool reopen() override;
};

}  // namespace vud

#endif
