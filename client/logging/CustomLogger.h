// CustomLogger: the object through which library and engine code logs by
// category. It is bound once to a category's node of a logging tree and may
// carry a prefix written as "<prefix> " in front of each of its messages.
//
//   CustomLogger log("veloq.socket", transport::logger, "");
//   log.callLogger(LoggingService::DEBUG, "Connected to %s:%d", host, port);
//
// callLogger checks the level before it touches its arguments, so a disabled
// message costs one virtual call and one comparison. A std::string argument
// is passed on as its characters, for "%s". The prefix is passed as an
// argument, never read as a format.
//
// Thread safety: a CustomLogger is not changed after construction and may be
// shared between threads. It keeps the node it found at construction: when a
// process replaces its tree, the owners make new CustomLoggers.
#ifndef VQCLIENT_LOGGING_CUSTOMLOGGER_H
#define VQCLIENT_LOGGING_CUSTOMLOGGER_H

#include <string>

#include "logging/TreeLoggingService.h"

namespace com::veloq::logging {

class CustomLogger {
 public:
  // Binds to the node of category in tree (created if needed). Without a
  // tree every message goes to standard error, whatever its level.
  CustomLogger(const std::string& category, TreeLoggingService* tree, const std::string& prefix);

  // Logs one message when level is enabled; false when it is not, otherwise
  // the result of the write.
  template <typename... Args>
  bool callLogger(LoggingService::LogLevel level, const char* format, const Args&... args) {
    if (node_ != nullptr && !node_->isEnabled(level)) return false;
    if (prefix_.empty()) return callLoggerV(level, format, passable(args)...);
    std::string prefixed = "<%s> ";
    prefixed += format;
    return callLoggerV(level, prefixed.c_str(), prefix_.c_str(), passable(args)...);
  }

  // Whether callLogger at level would write: always without a node.
  bool isEnabled(LoggingService::LogLevel level) const { return node_ == nullptr || node_->isEnabled(level); }

  // Writes one message without a level check: through the node, or, without
  // one, to standard error followed by a newline (returning true).
  bool callLoggerV(LoggingService::LogLevel level, const char* format, ...) VQ_LOG_PRINTF(3, 4);

  const std::string& category() const { return category_; }
  const std::string& prefix() const { return prefix_; }
  // Null when made without a tree.
  TreeLoggingService* node() const { return node_; }

 private:
  // What a variadic call can carry: strings as their characters, everything
  // else as it is.
  static const char* passable(const std::string& text) { return text.c_str(); }
  template <typename T>
  static const T& passable(const T& value) {
    return value;
  }

  std::string category_;
  std::string prefix_;
  TreeLoggingService* node_;
};

}  // namespace com::veloq::logging

#endif
