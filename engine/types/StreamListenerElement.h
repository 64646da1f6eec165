// StreamListenerElement: what a stream listener value
// (ZavuvivivuListener::ForStreaming) needs of the element that runs the
// listener's block in its instance's stream-query network. The stream
// runtime's listener node implements it and makes it
// (StreamRuntime::makeListenerElement).
//
//   element->attachListener(value->element);   // cleared when the element goes
//   element->quit(instance);                   // the element goes
//
// The value holds a plain pointer to the element and the element the
// address of that pointer: whichever dies first clears the other's link.
//
// Thread safety: none; used by the thread that runs the owning instance.
#ifndef VQENGINE_TYPES_STREAMLISTENERELEMENT_H
#define VQENGINE_TYPES_STREAMLISTENERELEMENT_H

#include <cstdint>

namespace com::veloq::zavuvivivu {

class MThread;

class StreamListenerElement {
 public:
  virtual ~StreamListenerElement() = default;

  // ref is the listener value's pointer to this element: cleared when the
  // element goes. Detaching forgets it (when it is the one attached).
  virtual void attachListener(StreamListenerElement*& ref) = 0;
  virtual void detachListener(StreamListenerElement*& ref) = 0;
  virtual bool hasListener() const = 0;
  // Deletes the element: at the end of the pass when instance's network is
  // running (a pass may still reach it), else now.
  virtual void quit(MThread* instance) = 0;
  // The element's persistent object id; 0 for an element that is not
  // persistent.
  virtual uint64_t persistentId() const = 0;
  // The number the state dumps name the element by: its address.
  virtual uint64_t dumpNumber() const = 0;
};

}  // namespace com::veloq::zavuvivivu

#endif
