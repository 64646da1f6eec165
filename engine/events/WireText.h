// WireText: the text an event arrived in, kept with the event so that
// sending it on unchanged hands those bytes to the receivers instead of
// rendering the event again.
//
// Only a text that is byte for byte what rendering the event writes is
// kept: the type's full name, "(", the fields separated by "," and ")",
// with no blanks, integers and floats in the form the renderer writes,
// booleans as "true" or "false", and strings quoted with none of the bytes
// that rendering escapes. Only events whose fields are all integers, floats,
// booleans or strings qualify; an event with any other field (a nested
// event, a sequence, a dictionary, a decimal, ...) is always rendered.
//
// Nothing tells an event when ROZ code assigns one of its fields, so the
// kept text is only a candidate: rendersAs() checks, field by field and
// without writing anything, that the event as it is now still renders to
// it: each number and boolean still holds the value it was read with (kept
// beside the text), each string still has the bytes between its quotes. A
// field assignment, a string replaced by another of the same length: each
// is seen by that check, and the event is rendered as before. Copies (a
// clone among them) keep no text.
//
//   WireText* wire = WireText::make(event, line, length);  // null: not kept
//   event->keepWireText(wire);
//   ...
//   if (wire->rendersAs(event)) use(wire->text(), wire->length());
//
// Thread safety: immutable once made; any thread may read it while the
// event that owns it lives.
#ifndef VQENGINE_EVENTS_WIRETEXT_H
#define VQENGINE_EVENTS_WIRETEXT_H

#include <cstddef>
#include <cstdint>

#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuEvent;
class ZavuvivivuEventType;

class WireText {
 public:
  WireText() = delete;
  WireText(const WireText&) = delete;
  WireText& operator=(const WireText&) = delete;

  // Whether events of type may keep a text: all its fields are of the kinds
  // this check knows.
  static bool canKeep(ZavuvivivuEventType* type);
  // A copy of the length bytes at text (the event's line up to and
  // including its closing ")") when event renders to exactly those bytes;
  // null otherwise. Free it with release().
  static WireText* make(ZavuvivivuEvent* event, const char* text, size_t length);
  // Frees text (null: nothing).
  static void release(WireText* text);

  // Whether event, the one this text was made for, as it is now renders to
  // this text.
  bool rendersAs(ZavuvivivuEvent* event) const;

  // The text, NUL-terminated.
  const char* text() const { return text_; }
  size_t length() const { return length_; }

 private:
  // The block holds this header, then per field the value it was read with
  // and the offset of its text, then the text.
  WireText(size_t length, unsigned fields);

  ZavuvivivuValue* values() { return reinterpret_cast<ZavuvivivuValue*>(this + 1); }
  const ZavuvivivuValue* values() const { return reinterpret_cast<const ZavuvivivuValue*>(this + 1); }
  const uint32_t* offsets() const { return reinterpret_cast<const uint32_t*>(values() + fields_); }

  uint64_t length_;
  unsigned fields_;
  const char* text_;
};

}  // namespace com::veloq::zavuvivivu

#endif
