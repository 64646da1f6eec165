// StatusReporter: named status values that a plug-in object publishes into
// the host's user status (a connection state, message counts). Each value is
// a StatusItem, registered with the host while the item lives; an item
// remembers the text it published last and calls the host only when the
// text changes, so updating one per message costs a lock, a format and a
// comparison.
//
//   auto sent = statusReporter.createStatusItem(name + ".messagesTowardsHost", 0);
//   sent->increment();             // publishes "1"
//   state->setStatus("ONLINE");    // publishes only when not already ONLINE
//
// A number set or incremented is kept apart from the text: increment counts
// from the last number, also after a text was set.
//
// Errors: createStatusItem throws std::runtime_error "Failed to create status
// item '<key>' (...)" when the host refuses the key (already in use, or the
// plug-in was shut down); later host failures are logged by the host only.
//
// Thread safety: any thread may update an item; each item has its own lock,
// so the host sees one item's texts in the order they were computed. The
// owner serialises the creation of items.
#ifndef VQ_CONNECTIVITY_SDK_STATUSREPORTER_H
#define VQ_CONNECTIVITY_SDK_STATUSREPORTER_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "connectivity/data_t.h"

namespace com::tarnwell::connectivity10_11_1 {

class StatusReporter {
 public:
  class StatusItem {
   public:
    // Registers key with initialText at the host behind connectivity.
    StatusItem(void* connectivity, const std::string& key, const std::string& initialText, int64_t initialValue);
    // Removes the item from the host.
    ~StatusItem();
    StatusItem(const StatusItem&) = delete;
    StatusItem& operator=(const StatusItem&) = delete;

    const std::string& getKey() const noexcept { return key_; }

    // Publishes text when it differs from the last one; the number stays.
    void setStatus(const std::string& text);
    // Keeps value and publishes its decimal text when that changed.
    void setStatus(int64_t value);
    // Adds amount (possibly negative) to the number and publishes it.
    void increment(int64_t amount = 1);

   private:
    // With mutex_ held: publishes text of length when it changed.
    void setStatusLocked(const char* text, size_t length);
    void publishNumberLocked();

    int64_t value_;
    const std::string key_;
    std::string lastValue_;
    void* const connectivity_;
    void* item_;
    std::mutex mutex_;
  };

  // connectivity: the host handle of the owning plug-in object.
  explicit StatusReporter(void* connectivity) : connectivity_(connectivity) {}
  // Publishes the status map once when it holds entries.
  ~StatusReporter();
  StatusReporter(const StatusReporter&) = delete;
  StatusReporter& operator=(const StatusReporter&) = delete;

  // A new item under key whose first text is initialValue in decimal.
  std::unique_ptr<StatusItem> createStatusItem(const std::string& key, int64_t initialValue);

  // Values published all at once when the reporter goes.
  map_t& getStatusMap() noexcept { return statusMap_; }

 private:
  void* const connectivity_;
  map_t statusMap_;
};

}  // namespace com::tarnwell::connectivity10_11_1

#endif
