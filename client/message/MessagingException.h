// MessagingException: the messaging layer's exception. Besides its text it
// carries the log level at which a catcher should report it, and whether
// that level was chosen by the thrower (otherwise catchers use their own).
//
// Thread safety: a value; distinct objects may be used on distinct threads.
#ifndef VQCLIENT_MESSAGE_MESSAGINGEXCEPTION_H
#define VQCLIENT_MESSAGE_MESSAGINGEXCEPTION_H

#include <stdexcept>
#include <string>

namespace com::veloq::message {

class MessagingException : public std::runtime_error {
 public:
  // The level WARN (5), not chosen.
  explicit MessagingException(const std::string& text) : std::runtime_error(text) {}
  // A level chosen by the thrower (LoggingService::LogLevel values).
  MessagingException(const std::string& text, int logLevel)
      : std::runtime_error(text), m_logLevel(logLevel), m_logLevelSet(true) {}

  int getLogLevel() const { return m_logLevel; }
  bool isLogLevelSet() const { return m_logLevelSet; }

 private:
  int m_logLevel = 5;
  bool m_logLevelSet = false;
};

}  // namespace com::veloq::message

#endif
