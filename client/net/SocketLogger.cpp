/*
 * Sends socket log text to the logging tree through one process-wide CustomLogger pointer.
 * currentLogger() returns that pointer by reference, so that setSocketLogger can swap the object
 * behind it. The logging calls go through enabledNode, which turns a missing logger, a missing
 * node and a disabled level into the same null answer. The byte trace builds its whole dump in one
 * malloc buffer and logs it as a single item.
 */
#include "net/SocketLogger.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "logging/CustomLogger.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"
#include "net/SocketUtil.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq {

namespace {

logging::CustomLogger* makeInitialLogger() {
  return transport::logger != nullptr ? new logging::CustomLogger("veloq.socket", transport::logger, "") : nullptr;
}

// Made over the process logger when first used, then replaced by setSocketLogger.
logging::CustomLogger*& currentLogger() {
  // The initialiser runs once: if transport::logger is null at first use, the pointer stays null
  // until setSocketLogger sets it.
  static logging::CustomLogger* logger = makeInitialLogger();
  return logger;
}

logging::TreeLoggingService* enabledNode(int level) {
  logging::CustomLogger* logger = currentLogger();
  if (logger == nullptr || logger->node() == nullptr) return nullptr;
  return logger->node()->isEnabled(level) ? logger->node() : nullptr;
}

// Appends printf output at pos, which stays inside the buffer even when
// the text is cut short.
void append(char* buf, unsigned long& pos, unsigned long size, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
void append(char* buf, unsigned long& pos, unsigned long size, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int written = std::vsnprintf(buf + pos, size - pos, fmt, args);
  va_end(args);
  if (written < 0) std::abort();
  // vsnprintf returns the full length even when it cuts the text, so pos is capped: size 160, pos
  // 150 and 30 wanted give 159, the index of the NUL.
  pos = pos + static_cast<unsigned long>(written) < size ? pos + static_cast<unsigned long>(written) : size - 1;
}

}  // namespace

void setSocketLogger(logging::TreeLoggingService* tree) {
  logging::CustomLogger*& current = currentLogger();
  delete current;
  current = new logging::CustomLogger("veloq.socket", tree, "");
}

bool socketLogEnabled(int level) { return enabledNode(level) != nullptr; }

void socketLog(int level, const char* fmt, ...) {
  logging::TreeLoggingService* node = enabledNode(level);
  if (node == nullptr) return;
  va_list args;
  va_start(args, fmt);
  node->logItemArgs(nullptr, level, fmt, args, nullptr);
  va_end(args);
}

void logByteBuf(const char* verb, const char* data, unsigned long n, int fd) {
  if (!socketLogEnabled(logging::LoggingService::TRACE)) return;
  // n = 40 gives 2 * 80 + 160 = 320 bytes for the heading and three dump lines (offsets 0, 16 and
  // 32).
  unsigned long size = (n / 16) * 80 + 160;
  char* buf = static_cast<char*>(std::malloc(size));
  if (buf == nullptr) vq_outOfMemory();
  unsigned long pos = 0;
  append(buf, pos, size, "TCPSocket has %s %lu bytes on FD %d\n", verb, n, fd);
  for (unsigned long offset = 0; offset <= n; offset += 16) {
    append(buf, pos, size, "%04lx:   ", offset);
    SocketUtil::dumpHex(buf, pos, size, offset, n, data);
    append(buf, pos, size, "\n");
  }
  buf[size - 1] = '\0';
  socketLog(logging::LoggingService::TRACE, "%s", buf);
  std::free(buf);
}

}  // namespace com::veloq
