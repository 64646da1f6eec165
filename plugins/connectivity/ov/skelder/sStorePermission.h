// sStorePermission: one entry of a channel's access list, granted when the
// channel is created: a user ("name@host", "*" matching any host) or a
// group, and a permission mask built by sStorePermissionGenerator from the
// constants of sPermission.h.
//
//   std::vector<sStorePermission> acl{sStorePermission::createForUser(
//       "alice@*", sStorePermissionGenerator::getStorePermissions({sChannelPermission::PUBLISH}))};
//
// Thread safety: values.
#ifndef VQ_SKELDER_SSTOREPERMISSION_H
#define VQ_SKELDER_SSTOREPERMISSION_H

#include <string>
#include <vector>

namespace com::vontix::skelder::client {

class sStorePermission {
 public:
  static sStorePermission createForUser(const std::string& user, long mask) { return {false, user, mask}; }
  static sStorePermission createForGroup(const std::string& group, long mask) { return {true, group, mask}; }

  bool isGroup() const noexcept { return group_; }
  const std::string& getName() const noexcept { return name_; }
  long getMask() const noexcept { return mask_; }
  bool operator==(const sStorePermission&) const = default;

 private:
  sStorePermission(bool group, std::string name, long mask) : group_(group), name_(std::move(name)), mask_(mask) {}
  bool group_;
  std::string name_;
  long mask_;
};

struct sStorePermissionGenerator {
  // The mask of the listed permissions; a constant listed twice counts once.
  static long getStorePermissions(const std::vector<int>& permissions) {
    long mask = 0;
    for (int permission : permissions) mask |= permission;
    return mask;
  }
};

}  // namespace com::vontix::skelder::client

#endif
