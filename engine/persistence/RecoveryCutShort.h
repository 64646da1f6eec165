// RecoveryCutShort: a stop asked for while the store was being recovered
// ended the recovery before it finished (PersistInterface::
// checkRecoveryGoesOn). Nothing a recovery does is committed before its
// end, so the store is as it was before the start. The message names the
// step it ended in and how far that step had got.
//
// Not a std::runtime_error: the handlers that turn a recovery's failures
// into "Error while recovering persisted state" let it pass, and the server
// ends the stop cleanly on it.
//
// Thread safety: immutable once constructed.
#ifndef VQENGINE_PERSISTENCE_RECOVERYCUTSHORT_H
#define VQENGINE_PERSISTENCE_RECOVERYCUTSHORT_H

#include <exception>
#include <string>
#include <utility>

namespace com::veloq::zavuvivivu::persistence {

class RecoveryCutShort : public std::exception {
 public:
  explicit RecoveryCutShort(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
