// EventExpressionBuild: what the code generator gathers while it compiles
// one event expression (a listener, or an event expression made a stream):
// the description to register (EventExpressionInfo), the code and native
// values that compute every value the listener captures, in three groups
// (template values, timer durations, time-pattern values), and the
// descriptor bytes of its pattern action (the match kinds of every
// template's indexable fields, then the time-pattern descriptors).
//
// The engine takes the captured values off the stack in the order template
// values, durations, time-pattern values when it sets a listener up, and
// reads the descriptor bytes in the order match kinds, time patterns; the
// code here keeps those orders for listeners and streams alike.
//
// The record lives on the frame of the rule that pushed the walker's
// EventExpressionScope; until it is registered it owns the node tree.
// Templates over the builder; see CodegenSupport.h.
//
// Thread safety: the compilation's thread.
#ifndef VQENGINE_COMPILER_CODEGEN_EVENTEXPRESSIONBUILD_H
#define VQENGINE_COMPILER_CODEGEN_EVENTEXPRESSIONBUILD_H

#include <vector>

#include "compiler/codegen/CodegenSupport.h"
#include "types/EventExpressionInfo.h"
#include "types/OpcodeLookup.h"
#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {
class EventExpressionNode;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::codegen {

// Deletes a node tree that was never registered (a failed compilation).
void discardTree(EventExpressionNode* root);

// The action an old-form listener names (node: its ACTION_ID) in owner;
// none raises "action <name> has not been defined" at node's line.
ZavuvivivuAction* namedListenerAction(ZavuvivivuTypeDependent* owner, Node node);

// Appends coassignment number k's entries to info (k is the number of
// entries before): the target's slot (kNoSlot: none), whether it is a
// local, and whether the listener need not keep it (an optimisable local).
void addCoassignment(EventExpressionInfo& info, uint16_t slot, bool local, bool optimised);

// How a listener statement hands on its listener.
enum class ListenerForm { kAnonymous, kNamed, kLocalNamed };

template <class B>
struct EventExpressionBuild {
  using Value = typename B::Value;

  EventExpressionBuild() = default;
  EventExpressionBuild(const EventExpressionBuild&) = delete;
  EventExpressionBuild& operator=(const EventExpressionBuild&) = delete;
  ~EventExpressionBuild() {
    if (!registered) discardTree(info.root);
  }

  Code valueCode;
  std::vector<Value> values;
  Code timerCode;
  std::vector<Value> timerValues;
  Code patternValueCode;
  std::vector<Value> patternValues;
  Code patternDescriptors;
  Code matchKinds;
  EventExpressionInfo info;
  bool registered = false;

  // A constraint value of type: its code replaces (or, with append, joins)
  // code; its native value, as an engine value slot, joins values.
  void constraintValue(const Site<B>& site, ZavuvivivuType* type, ExpressionValue<B>& value, Code& code,
                       std::vector<Value>& into, bool append) {
    if (append) {
      code.append(value.code);
    } else {
      code = std::move(value.code);
    }
    into.push_back(site.builder->castToZavuvivivuValue(type, value.native));
  }

  // A within or wait duration: its code joins the timer code; returns the
  // timer slot of the new timer leaf.
  unsigned captureDuration(ExpressionValue<B>& duration) {
    timerCode.append(duration.code);
    timerValues.push_back(duration.native);
    ++info.valueCount;
    return info.timerCount++;
  }

  // A value of an at pattern, converted to an engine value slot as type.
  void capturePatternValue(const Site<B>& site, ZavuvivivuType* type, ExpressionValue<B>& value) {
    patternValueCode.append(value.code);
    patternValues.push_back(site.builder->castToZavuvivivuValue(type, value.native));
    ++info.valueCount;
  }

  // The expression's root and pattern action: the descriptor bytes (match
  // kinds, then time patterns) become the pattern action's code.
  void finishPattern(EventExpressionNode* root, ZavuvivivuAction* patternAction) {
    info.root = root;
    info.expressionAction = patternAction;
    Code descriptors = std::move(matchKinds);
    descriptors.append(patternDescriptors);
    if (patternAction != nullptr) installCode(patternAction, descriptors, 1);
  }

  // Registers the description on site's type under a fresh name; returns
  // its index.
  unsigned registerOn(const Site<B>& site, const std::string& name, int line) {
    info.name = name;
    info.line = static_cast<uint32_t>(line);
    info.ownsRoot = true;
    const unsigned index = site.owner->addEventExpression(info);
    registered = true;
    return index;
  }

  // The code pushing every captured value: template values, durations,
  // time-pattern values.
  Code takeCapturedCode() {
    Code code = std::move(valueCode);
    code.append(timerCode);
    code.append(patternValueCode);
    return code;
  }

  // The captured values natively, in the same order; durations as float
  // value slots.
  std::vector<Value> capturedValues(const Site<B>& site) const {
    std::vector<Value> out = values;
    for (const Value& duration : timerValues) {
      out.push_back(site.builder->castToZavuvivivuValue(ZavuvivivuType::floatType, duration));
    }
    out.insert(out.end(), patternValues.begin(), patternValues.end());
    return out;
  }

  // The stream fed by registered index, of streamType: the captured
  // values (timers and time patterns too, as for a listener), then
  // STREAMON with the index and the stream type's peer index.
  ExpressionValue<B> streamSource(const Site<B>& site, unsigned index, ZavuvivivuType* streamType, int line) {
    ExpressionValue<B> result;
    result.code = takeCapturedCode();
    emitOpU16(result.code, OP_STREAMON, static_cast<int>(index), line, "Too many listeners defined");
    appendUInt16(static_cast<int>(site.owner->addPeerType(streamType)), result.code, line, "Too many types used");
    result.native = site.builder->createStream(site.action, site.first(), site.owner, index, streamType,
                                               capturedValues(site), line, site.exceptionBlock, site.exceptionValue);
    return result;
  }

  // The listener statement of registered index: the captured values, then
  // ON, NAMEDON or LNAMEDON (with localSlot); natively the matching
  // operation, whose result is the value of the named forms.
  ExpressionValue<B> listenerStatement(const Site<B>& site, unsigned index, ListenerForm form, int localSlot,
                                       int line) {
    ExpressionValue<B> result;
    result.code = takeCapturedCode();
    const std::vector<Value> native = capturedValues(site);
    const auto listener = static_cast<int>(index);
    switch (form) {
      case ListenerForm::kNamed:
        emitOpU16(result.code, OP_NAMEDON, listener, line, "Too many listeners defined");
        result.native = site.builder->namedEventExpression(site.action, line, site.first(), site.owner, index, native,
                                                           site.exceptionBlock, site.exceptionValue);
        break;
      case ListenerForm::kLocalNamed:
        emitOpU16(result.code, OP_LNAMEDON, listener, line, "Too many listeners defined");
        appendUInt16(localSlot, result.code, line, "Too many local variables");
        result.native = site.builder->localNamedEventExpression(site.action, line, site.first(), site.owner, index,
                                                                native, static_cast<unsigned>(localSlot),
                                                                site.exceptionBlock, site.exceptionValue);
        break;
      case ListenerForm::kAnonymous:
        emitOpU16(result.code, OP_ON, listener, line, "Too many listeners defined");
        site.builder->anonymousEventExpression(site.action, line, site.first(), site.owner, index, native,
                                               site.exceptionBlock, site.exceptionValue);
        break;
    }
    return result;
  }
};

}  // namespace com::veloq::zavuvivivu::codegen

#endif
