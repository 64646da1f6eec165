// The set of a component's messaging connections that management reports:
// its senders and its receivers (GenericComponentConnection.h).
//
// The messaging layer fills a GenericComponentConnectionSetImplementation
// from its live connections (addSender, addReceiver); the remote proxy reads
// one back from an answer document. format() writes the lists "senders" and
// "receivers" inside the caller's answer map. A set owns its connections.
//
// Thread safety: used by one thread at a time.
#ifndef VQCLIENT_MANAGEMENT_GENERICCOMPONENTCONNECTIONSET_H
#define VQCLIENT_MANAGEMENT_GENERICCOMPONENTCONNECTIONSET_H

#include "management/GenericComponentConnection.h"
#include "vqtl/Vector.h"

namespace com::veloq::generic_component {

class GenericComponentConnectionSet {
 public:
  virtual ~GenericComponentConnectionSet() = default;
  virtual int nSenders() = 0;
  // index within 0 .. nSenders() - 1 (not checked).
  virtual GenericComponentSender* getSender(int index) = 0;
  virtual int nReceivers() = 0;
  // index within 0 .. nReceivers() - 1 (not checked).
  virtual GenericComponentReceiver* getReceiver(int index) = 0;
  // Orders the senders, and separately the receivers, by ascending physical
  // id; the order among equal ids is not fixed.
  virtual void sort() = 0;
  virtual void format(Formatter& f) = 0;
};

class GenericComponentConnectionSetImplementation : public GenericComponentConnectionSet {
 public:
  GenericComponentConnectionSetImplementation() = default;
  // Reads a whole set from an answer map holding the lists "senders" and
  // "receivers". Throws GenericComponentManagementException
  // "Error reading XML: " + the reader's message.
  explicit GenericComponentConnectionSetImplementation(const POXMap* root);
  ~GenericComponentConnectionSetImplementation() override;

  GenericComponentConnectionSetImplementation(const GenericComponentConnectionSetImplementation&) = delete;
  GenericComponentConnectionSetImplementation& operator=(const GenericComponentConnectionSetImplementation&) = delete;

  // Append, taking ownership.
  void addSender(GenericComponentSender* sender);
  void addReceiver(GenericComponentReceiver* receiver);

  int nSenders() override { return static_cast<int>(senders_.count()); }
  GenericComponentSender* getSender(int index) override { return senders_[index]; }
  int nReceivers() override { return static_cast<int>(receivers_.count()); }
  GenericComponentReceiver* getReceiver(int index) override { return receivers_[index]; }
  void sort() override;
  void format(Formatter& f) override;

 private:
  void clear();

  vqtl::Vector<GenericComponentSender*> senders_{true};
  vqtl::Vector<GenericComponentReceiver*> receivers_{true};
};

}  // namespace com::veloq::generic_component

#endif
