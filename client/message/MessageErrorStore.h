// MessageErrorStore: the errors and warnings that a receiving component
// reported back (MessageSenderInterface::sendError) about the messages a
// sender sent, kept per sequence number in the order they came, until the
// sender has read and cleared them.
//
// Thread safety: none of its own; the owner serialises every call with a
// lock of its own (reports arrive on one thread, readers clear on others).
#ifndef VQCLIENT_MESSAGE_MESSAGEERRORSTORE_H
#define VQCLIENT_MESSAGE_MESSAGEERRORSTORE_H

#include <cstdint>

#include "message/MessageSenderInterface.h"
#include "vqtl/HashMap.h"
#include "vqtl/Vector.h"

namespace com::veloq::message {

class MessageErrorStore {
 public:
  using ErrorLevel = MessageSenderInterface::ErrorLevel;

  // One report: its level and its own copy of the text (may be null).
  struct ErrorEntry {
    ErrorEntry() = default;
    // noCopy: take text, which must come from malloc; otherwise copy it.
    ErrorEntry(ErrorLevel level, const char* text, bool noCopy);
    ErrorEntry(const ErrorEntry& other);
    ErrorEntry& operator=(const ErrorEntry& other);
    ~ErrorEntry();

    ErrorLevel level = static_cast<ErrorLevel>(0);
    char* text = nullptr;
  };

  MessageErrorStore() = default;
  ~MessageErrorStore();
  MessageErrorStore(const MessageErrorStore&) = delete;
  MessageErrorStore& operator=(const MessageErrorStore&) = delete;

  // Appends a report for sequence with its own copy of text. adopt: the
  // caller hands over text (from malloc), which is freed after copying.
  void addError(unsigned long sequence, ErrorLevel level, const char* text, bool adopt);
  unsigned numErrors(unsigned long sequence);
  // The text of report index of sequence (owned by the store, valid until
  // the sequence is cleared) with its level in level; null, level
  // unchanged, when there is no such report.
  const char* getError(unsigned long sequence, unsigned index, ErrorLevel& level);
  void clearErrors(unsigned long sequence);

 private:
  vqtl::HashMap<vqtl::Vector<ErrorEntry>*, uint64_t> errors;
};

}  // namespace com::veloq::message

#endif
