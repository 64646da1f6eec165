// User status through the engine object: every operation goes to the one
// handler, whose announcements come back to notifyUserStatus
// (ZavuvivivuImplementationInput.cpp).
#include "core/UserStatusHandler.h"
#include "core/ZavuvivivuImplementation.h"

namespace com::veloq::zavuvivivu {

// One handler serves the whole process; getStatus reads the user status from this same object.
UserStatusHandler ZavuvivivuImplementation::userStatusHandler(ZavuvivivuImplementation::userStatusDisabled);

void ZavuvivivuImplementation::setUserStatus(const std::string& key, const std::string& value) {
  userStatusHandler.setUserStatus(key, value);
}

void ZavuvivivuImplementation::incrementUserStatus(const std::string& key, int64_t amount) {
  userStatusHandler.incrementUserStatus(key, amount);
}

// Hands the whole map over in one call instead of looping over the single-key form, which leaves
// the handling of the group to the handler.
void ZavuvivivuImplementation::setUserStatus(const std::map<std::string, std::string>& values) {
  userStatusHandler.setUserStatus(values);
}

// The item comes back as a raw pointer and is given up through deleteUserStatusItem.
UserStatusItem* ZavuvivivuImplementation::createUserStatusItem(const std::string& name,
                                                               const std::string& initialValue) {
  return userStatusHandler.createUserStatusItem(name, initialValue);
}

void ZavuvivivuImplementation::deleteUserStatusItem(UserStatusItem* item) { userStatusHandler.deleteUserStatusItem(item); }

// Works by key, where deleteUserStatusItem needs the pointer that createUserStatusItem returned.
void ZavuvivivuImplementation::deleteUserStatus(const std::string& key) { userStatusHandler.deleteUserStatus(key); }

}  // namespace com::veloq::zavuvivivu
