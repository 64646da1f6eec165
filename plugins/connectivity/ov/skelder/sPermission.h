// The permission constants a store permission is built from: the rights
// over a realm's store in general (sPermission) and those over a channel
// (sChannelPermission). Each is one bit, so a permission mask is their sum.
//
// Thread safety: constants.
#ifndef VQ_SKELDER_SPERMISSION_H
#define VQ_SKELDER_SPERMISSION_H

namespace com::vontix::skelder::client {

struct sPermission {
  static constexpr int MANAGE_ACL = 1 << 0;
  static constexpr int FULL_PRIVILEGE = 1 << 1;
  static constexpr int PURGE = 1 << 2;
  static constexpr int NAMED = 1 << 3;
};

struct sChannelPermission {
  static constexpr int PUBLISH = 1 << 8;
  static constexpr int SUBSCRIBE = 1 << 9;
  static constexpr int LAST_EID = 1 << 10;
};

}  // namespace com::vontix::skelder::client

#endif
