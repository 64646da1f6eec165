// Serialisable: an object that can write itself to a serialisation stream.
// A reader that rebuilds such an object calls postDeserialisationAction once
// the object's fields are in place, so that it can derive its other state.
#ifndef VQCLIENT_MESSAGE_SERIALISABLE_H
#define VQCLIENT_MESSAGE_SERIALISABLE_H

class MessagingOutputStream;

class Serialisable {
 public:
  virtual ~Serialisable() = default;
  // Puts the object's state to out; failures are SerialisationException.
  virtual void serialise(MessagingOutputStream& out) const = 0;
  // Runs after the object has been read back; does nothing by default.
  virtual void postDeserialisationAction() {}
};

#endif
