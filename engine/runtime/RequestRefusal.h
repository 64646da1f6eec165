// The failure of a management request that the engine refuses (a missing,
// unknown or extra argument) or cannot apply (a facility that is off or not
// loaded, a lock it could not take in time). The request layer turns it into
// the request's error, naming the request and its arguments, so that a tool
// or a page that sent it fails instead of taking the reason for an answer.
//
// Thread safety: an immutable value once constructed.
#ifndef VQENGINE_RUNTIME_REQUESTREFUSAL_H
#define VQENGINE_RUNTIME_REQUESTREFUSAL_H

#include <stdexcept>
#include <string>
#include <vector>

namespace com::veloq::zavuvivivu {

class RequestRefusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Refuses a request that takes no argument when it was given one: "<request>
// takes no argument: <first argument>".
inline void refuseArguments(const std::string& request, const std::vector<std::string>& args) {
  if (!args.empty()) throw RequestRefusal(request + " takes no argument: " + args[0]);
}

}  // namespace com::veloq::zavuvivivu

#endif
