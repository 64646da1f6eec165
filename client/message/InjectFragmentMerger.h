// InjectFragmentMerger: joins the inject messages of one injection (ROZ
// source, an application archive or a package file, sent in pieces) into
// one message whose fragment holds the whole file. The engine's record of a
// connected sender hands it each inject message as it arrives and, once an
// injection is complete, takes the joined message and resets the merger.
//
// Fragments are concatenated in order of arrival; identifiers, types and
// piece numbers are not checked (the sender side checks them). The joined
// data is refused when it would exceed 4 GiB - 1 bytes.
//
// Thread safety: none; the owner calls it under its own lock.
#ifndef VQCLIENT_MESSAGE_INJECTFRAGMENTMERGER_H
#define VQCLIENT_MESSAGE_INJECTFRAGMENTMERGER_H

#include <cstdint>
#include <cstddef>
#include <vector>

namespace com::veloq::message {

class Message;

class InjectFragmentMerger {
 public:
  InjectFragmentMerger() = default;
  InjectFragmentMerger(const InjectFragmentMerger&) = delete;
  InjectFragmentMerger& operator=(const InjectFragmentMerger&) = delete;
  // Deletes the messages it holds.
  virtual ~InjectFragmentMerger();

  // Takes m (an inject message of type 1, 2 or 6 with a fragment) into the
  // current injection and returns true; the merger then owns it. Returns
  // false, leaving m to the caller, once the injection is complete or for
  // any other message.
  virtual bool putFragment(const Message* m);
  // A fragment marked last has been taken.
  virtual bool hasCompleteMessage() const { return m_complete; }
  // Null when not complete. Otherwise a new message (the caller owns it)
  // holding the whole injection; seq is set to its sequence number. Throws
  // MessagingException "Injection too large" when the data exceeds 32 bits.
  virtual Message* getMessage(unsigned long& seq);
  // Fills out with the whole injection when complete (out's previous body
  // pointer is replaced, not deleted); nothing otherwise. Throws as above,
  // out unchanged.
  virtual void getMessage(Message& out, unsigned long& seq);
  // Forgets the current injection, deleting its messages.
  virtual void reset();

  // The sum of the held fragments' data lengths.
  uint64_t getTotalLength() const { return m_totalLength; }
  size_t getFragmentCount() const { return m_fragments.size(); }

 private:
  std::vector<const Message*> m_fragments;
  // 64 bits: many fragments may add up past 4 GiB.
  uint64_t m_totalLength = 0;
  bool m_complete = false;
};

}  // namespace com::veloq::message

#endif
