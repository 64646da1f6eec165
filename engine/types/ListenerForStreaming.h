// ZavuvivivuListener::ForStreaming: the ROZ listener value of a stream
// listener (a `from` statement), the handle on the element that runs the
// listener's block in the instance's stream-query network
// (StreamListenerElement).
//
//   auto* value = MakeInstance<ZavuvivivuListener::ForStreaming>(listenerType, visitors::Initialise(args));
//   value->setElement(element);       // attached: the element clears it when it goes
//   value->quit(instance);            // the element goes (at the end of a running network's run)
//
// A stream listener value reports itself as not set (empty() is true) and
// serialises to the empty string even while its element runs.
//
// The persistent variant (PersistentStreamListener) keeps one row in the
// "+listener_stream" table: "+streamListener", the persistent id of the
// element, 0 without one. It registers as changed with its owner whenever
// its element changes (setElement, quit). In recovery the id is looked up
// among the recovered objects; an id that was not recovered leaves the
// value without element (with a WARN).
//
// Thread safety: as every object value; used by its owner's thread.
#ifndef VQENGINE_TYPES_LISTENERFORSTREAMING_H
#define VQENGINE_TYPES_LISTENERFORSTREAMING_H

#include <memory>

#include "runtime/ObjectHeader.h"
#include "types/ZavuvivivuListener.h"

namespace com::veloq::zavuvivivu {

class StreamListenerElement;

class ZavuvivivuListener::ForStreaming : public ZavuvivivuListener {
 public:
  using PersistentType = persistence::Persistent<ForStreaming, ZavuvivivuListenerType, persistence::DirtyableObject>;

  using ZavuvivivuListener::ZavuvivivuListener;
  // Detaches from the element it still holds.
  ~ForStreaming() override;

  // Registers this value's element slot with the element it holds.
  void attach();
  // Detaches from the old element, holds and attaches element (null:
  // none) and records the change with the owner.
  void setElement(StreamListenerElement* element);
  StreamListenerElement* getElement() const { return element_; }

  // Deletes the element (queued while the instance's network runs), then
  // holds none and records the change with the owner.
  void quit(MThread* instance) override;
  // " (stream " then " <element number>)" or " null)": two blanks.
  void toStringDebug(visitors::ToString& v) override;

  // Rows of the persistent variant: the type's stream table.
  static std::shared_ptr<persistence::Table<persistence::ObjectHeader> >& persistenceTable(
      ZavuvivivuListenerType* type);
  // "+streamListener": the element's persistent id, 0 without one.
  void writeRow(persistence::TypedValuesImpl<8, 1>& row);
  // Sets the recovered element of the row's "+streamListener".
  void readRow(const persistence::TypedValuesImpl<8, 1>& row, persistence::RecoveredObjects* recovered);

 private:
  void detach();
  // A persistent owner writes this value's row at its next snapshot.
  void recordChange();

  StreamListenerElement* element_ = nullptr;
};

// The stream listener value of a persistent owner.
using PersistentStreamListener = ZavuvivivuListener::ForStreaming::PersistentType;

}  // namespace com::veloq::zavuvivivu

#endif
