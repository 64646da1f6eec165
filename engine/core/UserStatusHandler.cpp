// User status values, their items and the announcement of their changes.
#include "core/UserStatusHandler.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "connectivity/get.h"
#include "connectivity/map_t.h"
#include "core/ZavuvivivuImplementation.h"
#include "threads/AutoMutex.h"
#include "runtime/EngineLogger.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

UserStatusHandler::ItemMap UserStatusHandler::userStatusItems;
Mutex UserStatusHandler::userStatusItemsMutex("userStatusItems");

namespace {

void engineAnnouncer(const UserStatusChange& change) {
  ZavuvivivuImplementation::getImpl()->notifyUserStatus(change.name, change.oldValue, change.newValue,
                                                        change.channel);
}

std::atomic<UserStatusHandler::Announcer> announcer{engineAnnouncer};

// The value as a signed 64-bit decimal number: an optional sign and digits,
// nothing else.
bool parseStatusNumber(const std::string& text, int64_t& number) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  const char* digits = begin != end && (*begin == '+' || *begin == '-') ? begin + 1 : begin;
  if (digits == end) return false;
  for (const char* c = digits; c != end; ++c) {
    if (!std::isdigit(static_cast<unsigned char>(*c))) return false;
  }
  // from_chars takes a minus sign but no plus sign.
  if (*begin == '+') ++begin;
  auto [stop, error] = std::from_chars(begin, end, number);
  return error == std::errc() && stop == end;
}

UserStatusChange creation(const UserStatusItem& item, const std::string& value) {
  return {item.getName(), std::string(), value, item.getChannel()};
}

UserStatusChange removal(UserStatusItem& item) {
  return {item.getName(), item.getStatus(), std::string(), item.getChannel()};
}

}  // namespace

// ---- items ----

UserStatusItem::UserStatusItem(std::string name, std::string value, bool userOwned, bool createdByMap)
    : name_(std::move(name)),
      value_(std::move(value)),
      userOwned_(userOwned),
      createdByMap_(createdByMap),
      channel_("com.veloq.UserStatus:" + name_),
      mutex_("UserStatusItem") {}

UserStatusItem::~UserStatusItem() = default;

std::string UserStatusItem::getStatus() {
  AutoMutex held(&mutex_);
  return value_;
}

bool UserStatusItem::isUserOwned() {
  AutoMutex held(&mutex_);
  return userOwned_;
}

bool UserStatusItem::setStatusDeferNotification(const std::string& value, UserStatusChange& change) {
  AutoMutex held(&mutex_);
  if (value_ == value) return false;
  change = {name_, value_, value, channel_};
  value_ = value;
  return true;
}

void UserStatusItem::setStatus(const char* value) {
  UserStatusChange change;
  if (setStatusDeferNotification(value == nullptr ? std::string() : std::string(value), change)) {
    announcer.load()(change);
  }
}

// ---- the handler ----

std::string UserStatusHandler::makeUserStatusKey(const std::string& name) {
  auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  auto first = std::find_if_not(name.begin(), name.end(), blank);
  auto last = std::find_if_not(name.rbegin(), name.rend(), blank).base();
  if (first >= last) throw std::runtime_error("Empty status name used");
  return "user-" + std::string(first, last);
}

void UserStatusHandler::removeAllItems() {
  ItemMap gone;
  {
    AutoMutex held(&userStatusItemsMutex);
    gone = std::exchange(userStatusItems, {});
  }
}

UserStatusHandler::Announcer UserStatusHandler::setAnnouncer(Announcer replacement) {
  return announcer.exchange(replacement == nullptr ? engineAnnouncer : replacement);
}

void UserStatusHandler::announce(const std::vector<UserStatusChange>& changes) {
  Announcer announce = announcer.load();
  for (const UserStatusChange& change : changes) announce(change);
}

void UserStatusHandler::addUserItem(const std::string& key, const std::string& name, const std::string& value,
                                    std::vector<UserStatusChange>& changes, bool createdByMap) {
  auto item = std::make_shared<UserStatusItem>(name, value, true, createdByMap);
  changes.push_back(creation(*item, value));
  userStatusItems.emplace(key, std::move(item));
  engineLog(LoggingService::DEBUG, "Added user status: %s", name.c_str());
}

void UserStatusHandler::setUserStatus(const std::string& name, const std::string& value) {
  if (disabled_.load()) return;
  const std::string key = makeUserStatusKey(name);
  std::vector<UserStatusChange> changes;
  {
    AutoMutex held(&userStatusItemsMutex);
    auto found = userStatusItems.find(key);
    if (found == userStatusItems.end()) {
      addUserItem(key, name, value, changes);
    } else if (UserStatusChange change; found->second->setStatusDeferNotification(value, change)) {
      changes.push_back(std::move(change));
    }
  }
  announce(changes);
}

void UserStatusHandler::incrementUserStatus(const std::string& name, int64_t delta) {
  if (disabled_.load()) return;
  const std::string key = makeUserStatusKey(name);
  std::vector<UserStatusChange> changes;
  {
    AutoMutex held(&userStatusItemsMutex);
    auto found = userStatusItems.find(key);
    if (found == userStatusItems.end()) {
      addUserItem(key, name, std::to_string(delta), changes);
    } else {
      std::string current = found->second->getStatus();
      int64_t sum = delta;
      if (!current.empty()) {
        int64_t number = 0;
        if (!parseStatusNumber(current, number)) {
          throw std::runtime_error("Could not increment status value - original value not a number");
        }
        // Computed unsigned: an overflowing sum wraps instead of being undefined.
        sum = static_cast<int64_t>(static_cast<uint64_t>(number) + static_cast<uint64_t>(delta));
      }
      if (UserStatusChange change; found->second->setStatusDeferNotification(std::to_string(sum), change)) {
        changes.push_back(std::move(change));
      }
    }
  }
  announce(changes);
}

void UserStatusHandler::setUserStatus(const std::map<std::string, std::string>& values) {
  if (disabled_.load()) return;
  std::vector<UserStatusChange> created;
  std::vector<UserStatusChange> changed;
  std::vector<UserStatusChange> removed;
  // Removed items go after the lock, as deleteUserStatus lets them go.
  std::vector<std::shared_ptr<UserStatusItem>> gone;
  {
    AutoMutex held(&userStatusItemsMutex);
    for (const auto& [name, value] : values) {
      const std::string key = makeUserStatusKey(name);
      auto found = userStatusItems.find(key);
      if (value.empty()) {
        if (found == userStatusItems.end() || !found->second->isCreatedByMap()) continue;
        removed.push_back(removal(*found->second));
        gone.push_back(std::move(found->second));
        userStatusItems.erase(found);
      } else if (found == userStatusItems.end()) {
        addUserItem(key, name, value, created, true);
      } else if (UserStatusChange change; found->second->setStatusDeferNotification(value, change)) {
        changed.push_back(std::move(change));
      }
    }
  }
  auto order = [](const UserStatusChange& a, const UserStatusChange& b) {
    return std::tie(a.name, a.oldValue, a.newValue) < std::tie(b.name, b.oldValue, b.newValue);
  };
  std::sort(changed.begin(), changed.end(), order);
  announce(created);
  announce(changed);
  announce(removed);
}

std::map<std::string, std::string> UserStatusHandler::textsOf(const com::tarnwell::connectivity10_11_1::map_t& values) {
  namespace cx = com::tarnwell::connectivity10_11_1;
  std::map<std::string, std::string> texts;
  for (const auto& [name, value] : values) {
    texts[cx::get<std::string>(name)] = value.empty() ? std::string() : cx::get<std::string>(value);
  }
  return texts;
}

UserStatusItem* UserStatusHandler::createUserStatusItem(const std::string& name, const std::string& initialValue) {
  const std::string key = makeUserStatusKey(name);
  UserStatusItem* made = nullptr;
  std::vector<UserStatusChange> changes;
  {
    AutoMutex held(&userStatusItemsMutex);
    if (userStatusItems.count(key) != 0) {
      std::string message = "Failed to create status item '" + name +
                            "' (ensure the key is unique and that this plug-in has not been shutdown already)";
      engineLog(LoggingService::DEBUG, "%s", message.c_str());
      throw std::runtime_error(message);
    }
    auto item = std::make_shared<UserStatusItem>(name, initialValue, false);
    made = item.get();
    changes.push_back(creation(*item, initialValue));
    userStatusItems.emplace(key, std::move(item));
    engineLog(LoggingService::DEBUG, "Added user status item: %s", name.c_str());
  }
  announce(changes);
  return made;
}

void UserStatusHandler::deleteUserStatusItem(UserStatusItem* item) {
  if (item == nullptr) return;
  std::vector<UserStatusChange> changes;
  // Kept until the removal is announced, outside the map's mutex.
  std::shared_ptr<UserStatusItem> removed;
  {
    AutoMutex held(&userStatusItemsMutex);
    engineLog(LoggingService::DEBUG, "Removing user status item reference: %p", static_cast<void*>(item));
    engineLog(LoggingService::DEBUG, "Removing user status item: %s (%p)", item->getName().c_str(),
              static_cast<void*>(item));
    auto found = userStatusItems.find(makeUserStatusKey(item->getName()));
    if (found != userStatusItems.end() && found->second.get() == item) {
      removed = std::move(found->second);
      userStatusItems.erase(found);
      changes.push_back(removal(*removed));
    } else {
      engineLog(LoggingService::DEBUG, "Not removing already-removed user status item: %s (%p)",
                item->getName().c_str(), static_cast<void*>(item));
    }
  }
  announce(changes);
}

void UserStatusHandler::deleteUserStatus(const std::string& name) {
  if (disabled_.load()) return;
  const std::string key = makeUserStatusKey(name);
  std::vector<UserStatusChange> changes;
  std::shared_ptr<UserStatusItem> removed;
  {
    AutoMutex held(&userStatusItemsMutex);
    auto found = userStatusItems.find(key);
    if (found == userStatusItems.end()) {
      engineLog(LoggingService::DEBUG, "Cannot delete User Status '%s' as it does not exist", name.c_str());
    } else if (!found->second->isUserOwned()) {
      engineLog(LoggingService::DEBUG,
                "Cannot delete User Status '%s' as its lifetime is managed by a connectivity plugin.", name.c_str());
    } else {
      removed = std::move(found->second);
      userStatusItems.erase(found);
      changes.push_back(removal(*removed));
      engineLog(LoggingService::DEBUG, "Deleted User Status: %s", name.c_str());
    }
  }
  announce(changes);
}

void UserStatusHandler::getStatus(std::map<std::string, std::string>& values) {
  AutoMutex held(&userStatusItemsMutex);
  for (const auto& [key, item] : userStatusItems) values.emplace(key, item->getStatus());
}

}  // namespace com::veloq::zavuvivivu
