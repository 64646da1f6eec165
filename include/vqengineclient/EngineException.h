// EngineException: the exception of the engine client library and of the
// component management interfaces.
//
// It owns a copy of its message and, for failed injections, the engine's
// warnings: a malloc'ed array of malloc'ed texts ended by a null entry.
// Copies own deep copies, so a copy outlives the exception it came from.
//
// Thread safety: an EngineException is a value; distinct objects may be used
// on distinct threads.
#ifndef VQ_VQENGINECLIENT_ENGINEEXCEPTION_H
#define VQ_VQENGINECLIENT_ENGINEEXCEPTION_H

#include <exception>

namespace com::veloq {

class EngineException : public std::exception {
 public:
  // Copies message; a null message gives an empty one. No warnings.
  explicit EngineException(const char* message);
  EngineException(const EngineException& other);
  EngineException& operator=(const EngineException& other);
  ~EngineException() override;

  const char* what() const noexcept override;
  // The warnings, ended by a null entry, or null when there are none. Owned
  // by this exception.
  virtual char** getWarnings() const;

  // Exchanges the messages and the warnings.
  void swap(EngineException& other) noexcept;

 protected:
  // Frees the present warnings and takes ownership of warnings (may be null).
  void adoptWarnings(char** warnings);

 private:
  char** warnings_ = nullptr;
  char* message_;
};

// A deep copy of a warnings array; null for null.
char** copyWarnings(char** warnings);

}  // namespace com::veloq

#endif
