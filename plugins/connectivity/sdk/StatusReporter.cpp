/*
 * Mirrors named values into the host's user status. Both setStatus forms and increment take the
 * item's lock and end in setStatusLocked, with numbers turned into decimal text on the way. The
 * last text alone decides whether the host is called, whichever form it came from.
 */
#include "StatusReporter.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "connectivity/trw_chain.h"

namespace com::tarnwell::connectivity10_11_1 {

namespace {
// Room for "%ld" of any 64-bit number and its NUL.
constexpr size_t kNumberText = 25;
}  // namespace

StatusReporter::StatusItem::StatusItem(void* connectivity, const std::string& key, const std::string& initialText,
                                       int64_t initialValue)
    : value_(initialValue), key_(key), lastValue_(initialText), connectivity_(connectivity), item_(nullptr) {
  // When this fails, the throw leaves the constructor and the destructor does not run, so a
  // refused item never reaches the delete call.
  item_ = trw_create_user_status_item(connectivity_, key_.c_str(), lastValue_.c_str());
  if (item_ == nullptr) {
    throw std::runtime_error("Failed to create status item '" + key_ +
                             "' (ensure the key is unique and that this plug-in has not been shutdown already)");
  }
}

StatusReporter::StatusItem::~StatusItem() {
  trw_delete_user_status_item(connectivity_, item_);
  item_ = nullptr;
}

void StatusReporter::StatusItem::setStatus(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  setStatusLocked(text.c_str(), text.size());
}

void StatusReporter::StatusItem::setStatus(int64_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Stored even when the text stays the same: after the text "7", setting the number 7 makes no
  // host call, yet the next increment publishes 8.
  value_ = value;
  publishNumberLocked();
}

void StatusReporter::StatusItem::increment(int64_t amount) {
  std::lock_guard<std::mutex> lock(mutex_);
  value_ += amount;
  publishNumberLocked();
}

void StatusReporter::StatusItem::publishNumberLocked() {
  // Formatted without printf: a count may be published on every message.
  char text[kNumberText];
  const auto end = std::to_chars(text, text + sizeof text, value_).ptr;
  setStatusLocked(text, static_cast<size_t>(end - text));
}

void StatusReporter::StatusItem::setStatusLocked(const char* text, size_t length) {
  if (lastValue_.size() == length && std::memcmp(lastValue_.data(), text, length) == 0) return;
  // Copied before the host call because to_chars writes no closing NUL; c_str supplies it.
  lastValue_.assign(text, length);
  trw_set_user_status_item(item_, lastValue_.c_str());
}

// The body runs before the members are destroyed, so statusMap_ still holds its entries during the
// call.
StatusReporter::~StatusReporter() {
  if (!statusMap_.empty()) trw_set_user_status_map(connectivity_, statusMap_.raw());
}

std::unique_ptr<StatusReporter::StatusItem> StatusReporter::createStatusItem(const std::string& key,
                                                                             int64_t initialValue) {
  char text[kNumberText];
  std::snprintf(text, sizeof text, "%ld", static_cast<long>(initialValue));
  return std::make_unique<StatusItem>(connectivity_, key, text, initialValue);
}

}  // namespace com::tarnwell::connectivity10_11_1
