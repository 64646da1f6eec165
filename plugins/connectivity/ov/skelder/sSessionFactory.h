// sSessionFactory: makes sessions, shared by every user of one (the manager
// and the transports that publish and consume through it).
//
// Thread safety: any thread.
#ifndef VQ_SKELDER_SSESSIONFACTORY_H
#define VQ_SKELDER_SSESSIONFACTORY_H

#include <memory>
#include <string>

#include "sSession.h"

namespace com::vontix::skelder::client {

class sSessionFactory {
 public:
  static std::shared_ptr<sSession> create(const sSessionAttributes& attributes) {
    return std::make_shared<sSession>(attributes, std::string());
  }
  static std::shared_ptr<sSession> create(const sSessionAttributes& attributes, const std::string& user) {
    return std::make_shared<sSession>(attributes, user);
  }
};

}  // namespace com::vontix::skelder::client

#endif
