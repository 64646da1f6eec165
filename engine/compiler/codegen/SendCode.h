// SendCode: the code of the statements that start or hand on work:
// `spawn` (with and without a target context), `emit`, `route`, `enqueue`
// and `send`, as byte code and native code. Templates over the builder;
// see CodegenSupport.h.
//
// Thread safety: the compilation's thread.
#ifndef VQENGINE_COMPILER_CODEGEN_SENDCODE_H
#define VQENGINE_COMPILER_CODEGEN_SENDCODE_H

#include <string>
#include <vector>

#include "compiler/ASTNode.h"
#include "types/CompilerException.h"
#include "compiler/codegen/RoutineCalls.h"
#include "events/ZavuvivivuEventType.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu::codegen {

// spawn name(args) [to target]: LLOAD 0 first for a non-static action of
// an event type, the arguments, the target, then SELFSPAWN or SELFSPAWNTO
// with the action's index; every item on the name's line.
template <class B>
Code spawnStatement(const Site<B>& site, Node name, Code& args, std::vector<typename B::Value> values,
                    ExpressionValue<B>* target) {
  const int line = lineOf(name);
  const std::string text = textOf(name);
  ZavuvivivuAction* action = site.owner != nullptr ? site.owner->getAction(text) : nullptr;
  if (action == nullptr) throw CompilerException(line, "action " + text + " has not been defined", kInternalException);
  Code code;
  if (dynamic_cast<ZavuvivivuEventType*>(site.owner) != nullptr && !action->isStatic) {
    emitOpU16(code, OP_LLOAD, 0, line, "");
    values.insert(values.begin(), site.builder->loadLocal(site.native, 0));
  }
  code.append(args);
  if (target != nullptr) code.append(target->code);
  emitOp(code, target != nullptr ? OP_SELFSPAWNTO : OP_SELFSPAWN, line);
  appendUInt16(static_cast<int>(action->constantIndex), code, line, "Too many actions defined");
  if (target != nullptr) {
    site.builder->spawnTo(site.first(), target->native, action, values, site.action, line, site.exceptionBlock,
                          site.exceptionValue);
  } else {
    site.builder->spawn(site.first(), action, values, site.action, line, site.exceptionBlock, site.exceptionValue);
  }
  return code;
}

// emit value [to channel]: without a channel the default channel, the
// empty-string constant the checker annotated on the keyword; EMIT for a
// string, EMITEVENT for an event.
template <class B>
Code emitStatement(const Site<B>& site, ASTNode* keyword, int line, ExpressionValue<B>& value,
                   ExpressionValue<B>* channel) {
  Code code = std::move(value.code);
  ExpressionValue<B> defaultChannel;
  if (channel == nullptr) {
    loadConstant(site, site.owner, site.owner, keyword->result, defaultChannel, line);
    channel = &defaultChannel;
  }
  code.append(channel->code);
  emitOp(code, keyword->isString ? OP_EMIT : OP_EMITEVENT, line);
  if (keyword->isString) {
    site.builder->emitString(site.first(), value.native, channel->native, site.action, line, site.exceptionBlock,
                             site.exceptionValue);
  } else {
    site.builder->emitEvent(site.first(), value.native, channel->native, site.action, line, site.exceptionBlock,
                            site.exceptionValue);
  }
  return code;
}

// route event: its code, ROUTE.
template <class B>
Code routeStatement(const Site<B>& site, int line, ExpressionValue<B>& event) {
  Code code = std::move(event.code);
  emitOp(code, OP_ROUTE, line);
  site.builder->route(site.first(), event.native, site.action, line, site.exceptionBlock, site.exceptionValue);
  return code;
}

// enqueue value: a value that is not a string is made one by its toString
// (METHOD with its peer-routine index toStringIndex), then ENQUEUE.
template <class B>
Code enqueueStatement(const Site<B>& site, ASTNode* keyword, int line, int toStringIndex, ExpressionValue<B>& value) {
  Code code = std::move(value.code);
  typename B::Value text = value.native;
  if (!keyword->isString) {
    emitOpU16(code, OP_METHOD, toStringIndex, line, "Too many method calls used");
    auto* method = dynamic_cast<ZavuvivivuMethod*>(static_cast<ZavuvivivuRoutine*>(keyword->object));
    text = site.builder->callMethod(method, site.action, line, site.first(), {value.native}, site.exceptionBlock,
                                    site.exceptionValue);
  }
  emitOp(code, OP_ENQUEUE, line);
  site.builder->enqueue(text);
  return code;
}

// send event to target (and the older enqueue event to target, which
// knows only contexts): by the target's type ENQUEUETO, ENQUEUETOSEQ,
// SENDTOSTR or SENDTOCHANNEL, then the transient flag as two bytes. A
// target of another type is refused before anything is appended.
template <class B>
Code sendStatement(const Site<B>& site, int line, bool toContextsOnly, bool transient, ExpressionValue<B>& event,
                   ExpressionValue<B>& target, ZavuvivivuType* targetType) {
  // The four operations share one signature in each builder (handles by
  // value or by reference, as the builder takes them).
  using Send = decltype(&B::enqueueTo);
  uint8_t op = 0;
  Send send = nullptr;
  if (targetType == ZavuvivivuType::contextType) {
    op = OP_ENQUEUETO;
    send = &B::enqueueTo;
  } else if (targetType == ZavuvivivuType::seqContextType) {
    op = OP_ENQUEUETOSEQ;
    send = &B::enqueueToSeq;
  } else if (!toContextsOnly && targetType == ZavuvivivuType::stringType) {
    op = OP_SENDTOSTR;
    send = &B::sendToStr;
  } else if (!toContextsOnly && targetType == ZavuvivivuType::channelType) {
    op = OP_SENDTOCHANNEL;
    send = &B::sendToChannel;
  } else {
    throw CompilerException(
        line, toContextsOnly ? "Internal error: wrong type in enqueue" : "Internal error: wrong type in send",
        kInternalException);
  }
  Code code = std::move(event.code);
  code.append(target.code);
  emitOp(code, op, line);
  (site.builder->*send)(site.first(), event.native, target.native, transient, site.action, line, site.exceptionBlock,
                        site.exceptionValue);
  appendUInt16(transient ? 1 : 0, code, line, "Internal error: 0 or 1 out of uint16 range");
  return code;
}

}  // namespace com::veloq::zavuvivivu::codegen

#endif
