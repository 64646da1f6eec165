// User status: named string values that applications and plug-ins publish
// through the engine. Each value shows in the engine status under the key
// "user-" + its trimmed name, and every change (creation, new value,
// removal) is announced as (name, old value, new value) on the value's
// channel "com.veloq.UserStatus:" + the name as first given.
//
// Values set or incremented by name belong to the users and can be deleted
// by name; a connectivity plug-in may create an item whose life it manages
// itself (createUserStatusItem / deleteUserStatusItem), holding it as the
// handle of libvqclient's plug-in functions (UserStatusItemHandle).
//
// Announcing may block while a subscriber's queue is full, so no change is
// ever announced while the map's mutex is held: the handler collects the
// changes of one call and announces them after unlocking, in the order of
// (name, old value, new value) for the map form.
//
// Thread safety: every operation may be called from any thread; the map's
// mutex guards the map, each item's mutex its value and ownership (taken
// inside the map's mutex, never the other way round).
#ifndef VQENGINE_CORE_USERSTATUSHANDLER_H
#define VQENGINE_CORE_USERSTATUSHANDLER_H

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "connectivity/UserStatusItemHandle.h"
#include "threads/Mutex.h"

namespace com::tarnwell::connectivity10_11_1 {
class map_t;
}

namespace com::veloq::zavuvivivu {

// One change of a value and the channel it is announced on.
struct UserStatusChange {
  std::string name;
  std::string oldValue;
  std::string newValue;
  std::string channel;
};

class UserStatusItem : public UserStatusItemHandle {
 public:
  // Makes no announcement of its own: whoever makes or drops an item
  // announces after letting go of its locks.
  // createdByMap: made by a map of values, which an empty value in a later
  // map removes again.
  UserStatusItem(std::string name, std::string value, bool userOwned, bool createdByMap = false);
  ~UserStatusItem() override;
  UserStatusItem(const UserStatusItem&) = delete;
  UserStatusItem& operator=(const UserStatusItem&) = delete;

  // Replaces the value and announces the change once the item's mutex is
  // released; nothing when the value is the current one.
  void setStatus(const char* value) override;

  // A copy of the current value.
  std::string getStatus();
  // Replaces the value and answers the change without announcing it;
  // false (nothing changed) when the value is the current one.
  bool setStatusDeferNotification(const std::string& value, UserStatusChange& change);
  bool isUserOwned();
  bool isCreatedByMap() const { return createdByMap_; }

  const std::string& getName() const { return name_; }
  const std::string& getChannel() const { return channel_; }

 private:
  const std::string name_;
  std::string value_;
  bool userOwned_;
  const bool createdByMap_;
  const std::string channel_;
  Mutex mutex_;
};

class UserStatusHandler {
 public:
  // How changes are announced; the engine's notifyUserStatus unless a test
  // puts its own in place.
  using Announcer = void (*)(const UserStatusChange& change);

  // "user-" + name without leading and trailing white space; an empty or
  // all-blank name throws std::runtime_error("Empty status name used").
  static std::string makeUserStatusKey(const std::string& name);

  // While disabled is set (VQ_DISABLE_SET_USER_STATUS was defined), set,
  // increment, delete by name and the map form do nothing. disabled
  // outlives the handler.
  explicit UserStatusHandler(const std::atomic<bool>& disabled) : disabled_(disabled) {}

  void setUserStatus(const std::string& name, const std::string& value);
  // Adds delta to the value read as a signed 64-bit decimal number (the
  // sum wraps); an absent or empty value counts as 0. A value that is not
  // such a number throws std::runtime_error("Could not increment status
  // value - original value not a number") and stays.
  void incrementUserStatus(const std::string& name, int64_t delta);
  // Sets every value of the map (in its order), then announces the changes
  // in ascending order of (name, old value, new value). A value that is
  // empty removes a status that an earlier map created (announced after the
  // changes), and changes nothing else.
  void setUserStatus(const std::map<std::string, std::string>& values);
  // The texts of a connectivity map of status names to values, for the
  // call above: keys and non-empty values must be strings (the data
  // model's typed-access error otherwise); an empty value stays "".
  static std::map<std::string, std::string> textsOf(const com::tarnwell::connectivity10_11_1::map_t& values);
  // A plug-in's item, alive until deleteUserStatusItem; a key in use throws
  // std::runtime_error("Failed to create status item '<name>' (ensure ...)").
  UserStatusItem* createUserStatusItem(const std::string& name, const std::string& initialValue);
  // Removes the item and announces it; null (no item) does nothing.
  void deleteUserStatusItem(UserStatusItem* item);
  // Deletes a user-owned value; a missing or plug-in-owned one only logs.
  void deleteUserStatus(const std::string& name);
  // Adds (key, value) for every item in key order to values; a key already
  // present there keeps its value.
  void getStatus(std::map<std::string, std::string>& values);

  // Engine release: every item goes, unannounced.
  static void removeAllItems();

  // Replaces the announcer (null: the engine's); answers the previous one.
  static Announcer setAnnouncer(Announcer announcer);

 private:
  using ItemMap = std::map<std::string, std::shared_ptr<UserStatusItem>>;
  static void announce(const std::vector<UserStatusChange>& changes);
  // A new user-owned item under key, its creation added to changes.
  static void addUserItem(const std::string& key, const std::string& name, const std::string& value,
                          std::vector<UserStatusChange>& changes, bool createdByMap = false);

  const std::atomic<bool>& disabled_;
  static ItemMap userStatusItems;
  static Mutex userStatusItemsMutex;
};

}  // namespace com::veloq::zavuvivivu

#endif
