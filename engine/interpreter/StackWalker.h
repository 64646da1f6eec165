// StackWalker: a walk over the ROZ call frames of one byte-code invocation
// (an InterpreterState), from the innermost frame (the action running or
// stopped) out to the first one. For each frame it answers the owner type's
// name, the action's name, the code source and line the frame stands at, and
// the frame's parameters and locals as text; for the invocation as a whole
// the monitor's name, the instance id and whether the running action belongs
// to a monitor or an event type.
//
//   for (StackWalker w(state); !w.end(); w.next()) {
//     use(w.owner(), w.name(), w.line());
//     StackVariable* vars = w.locals();          // the caller's: freeVariables
//     ...
//     StackWalker::freeVariables(vars);
//   }
//
// Frame layout read (InterpreterState.h): n local slots (the parameters
// first), then a link record whose last three slots are the caller's frame
// base, the caller's action and the return position; the first frame's
// caller frame base is null, which ends the walk.
//
// The walker is a value object on its caller's stack and never changes the
// state it walks. Apart from params/locals/stackvars (which render values
// and allocate) and line() (which logs when DEBUG is on), its operations
// neither allocate nor lock, so a crash report may use them.
//
// The walker holds a counted reference to the code source of the frame it
// stands on, so the source outlives the walk even when its code is deleted
// meanwhile; moving to another frame takes the new reference before it
// releases the old one.
//
// Thread safety: none of its own; the caller keeps the invocation from
// moving during the walk (its own thread's state, or a context the debugger
// has stopped). Only the code source's atomic reference count is touched.
#ifndef VQENGINE_INTERPRETER_STACKWALKER_H
#define VQENGINE_INTERPRETER_STACKWALKER_H

#include <cstdint>

#include "runtime/ZavuvivivuValue.h"
#include "types/CodeSource.h"

namespace com::veloq::zavuvivivu {

class InterpreterState;
class MThread;
class ZavuvivivuAction;

// One variable of a frame. Lists of them end with an element whose name is
// null (nothing else set there).
struct StackVariable {
  // The variable's name and its declared type's name: owned by the action
  // and the type.
  const char* name;
  const char* typeName;
  // Whether the variable holds a value that can be shown: never for the
  // placeholder type, always for any and the primitive types, else when
  // the slot holds a non-null reference.
  bool hasValue;
  // The value's text form, NUL-terminated, from Platform::opt_char8alloc
  // and the caller's to free; null without value.
  char* valueText;
};

class StackWalker {
 public:
  // Positions the walker on state's innermost frame.
  explicit StackWalker(InterpreterState* state);
  StackWalker(const StackWalker&) = delete;
  StackWalker& operator=(const StackWalker&) = delete;
  ~StackWalker() = default;

  // Moves to the calling frame; after the first frame end() is true.
  void next();
  // True when the walk has passed the first frame.
  bool end() const { return pc_ == nullptr || action_ == nullptr || frame_ == nullptr; }

  // --- the current frame ---
  // The full name of the type owning the frame's action.
  const char* owner() const;
  // The action's name.
  const char* name() const;
  // The code source that defined the owner type; null when it has none.
  CodeSource::Ref source() const { return source_; }
  // The source line the frame stands at: that of the byte before the
  // program counter, or of the first byte when the counter is at the start.
  unsigned line() const;
  // The frame's parameters, its other locals, or count slots from first:
  // arrays of count + 1 elements, the last with a null name, that belong to
  // the caller (freeVariables frees the array and its texts). Slots past
  // the frame's last one are left out; at end() the lists are empty.
  StackVariable* params() const;
  StackVariable* locals() const;
  StackVariable* stackvars(unsigned first, unsigned count) const;
  // Frees a list from params, locals or stackvars: every valueText with
  // Platform::opt_char8free, then the array (null is ignored).
  static void freeVariables(StackVariable* vars);

  // Raw access for readers that must not allocate (crash reports): the
  // frame's action, its slots, their count, and the parameter count.
  ZavuvivivuAction* action() const { return action_; }
  ZavuvivivuValue* frame() const { return frame_; }
  uint8_t* pc() const { return pc_; }
  unsigned slotCount() const { return slotCount_; }
  unsigned paramCount() const { return paramCount_; }

  // --- the invocation ---
  // "monitor" when the innermost frame's action is owned by a Monitor, else
  // "event"; the same for every frame of a walk.
  const char* ownerType() const;
  // The monitor of the state's instance; "(unknown)" for a state that runs
  // outside any monitor instance.
  const char* monitor() const;
  // The id of the state's instance (0 without one).
  unsigned mthreadid() const;

 private:
  // Loads slot and parameter counts, link and source for the current frame.
  void loadFrame();

  ZavuvivivuValue* frame_;
  ZavuvivivuAction* action_;
  MThread* thread_;
  uint8_t* pc_;
  unsigned slotCount_ = 0;
  unsigned paramCount_ = 0;
  ZavuvivivuValue* link_ = nullptr;
  CodeSource::Ref source_;
  // The innermost frame's action, for ownerType().
  ZavuvivivuAction* innermost_;
};

}  // namespace com::veloq::zavuvivivu

#endif
