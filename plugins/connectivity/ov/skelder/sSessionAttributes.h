// sSessionAttributes: where a session connects. The realm names text lists
// one or more realms, comma-separated, each "tcp://host:port" or
// "tcps://host:port" (blanks around a name are ignored); a session tries
// them in this order. The integer is the connection mode: 2 and -2 both
// mean the defaults.
//
// Errors: sIllegalArgumentException for an empty list, a name of another
// scheme, a missing host, a port that is not 1 to 65535, or another mode.
//
// Thread safety: immutable after construction.
#ifndef VQ_SKELDER_SSESSIONATTRIBUTES_H
#define VQ_SKELDER_SSESSIONATTRIBUTES_H

#include <cstdint>
#include <string>
#include <vector>

namespace com::vontix::skelder::client {

class sSessionAttributes {
 public:
  struct Realm {
    std::string name;  // as written, e.g. "tcp://127.0.0.1:9000"
    bool secure;       // "tcps"
    std::string host;
    uint16_t port;
  };

  sSessionAttributes(const std::string& realmNames, long mode);

  const std::vector<Realm>& getRealms() const noexcept { return realms_; }
  // The names joined by ",", as given.
  const std::string& getRealmNames() const noexcept { return realmNames_; }

 private:
  std::string realmNames_;
  std::vector<Realm> realms_;
};

}  // namespace com::vontix::skelder::client

#endif
