// The failures of the serialisation streams: SerialisationException when a
// value cannot be written (or a message cannot be encoded or decoded),
// DeSerialisationException when a value cannot be read from its source.
// Both keep a private copy of their text.
//
// Thread safety: immutable once built.
#ifndef VQCLIENT_MESSAGE_SERIALISATIONEXCEPTION_H
#define VQCLIENT_MESSAGE_SERIALISATIONEXCEPTION_H

#include <exception>
#include <string>

class SerialisationException : public std::exception {
 public:
  explicit SerialisationException(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

class DeSerialisationException : public std::exception {
 public:
  explicit DeSerialisationException(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

#endif
