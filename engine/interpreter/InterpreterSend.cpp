/*
 * Copies routed events onto a context's fast track, writes application-log lines for sends, and
 * prints text to standard output. The two entry points that take a code position first turn it
 * into a source line, then hand over to their AtLine twins, which do the work. Log text is built
 * in a local StringBuffer and only while the application log is on. Nothing here keeps state
 * between calls.
 */
#include "interpreter/InterpreterSend.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "engineclient/StringBuffer.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "interpreter/Interpreter.h"
#include "logging/StandardStreamWriter.h"
#include "execution/CorrObjBaseConstructorArgs.h"
#include "vqcommon/vq_utf8.h"

namespace com::veloq::zavuvivivu {

void InterpreterSend::route(ZavuvivivuEvent* event, Context* context, MThread* thread, ZavuvivivuAction* action,
                            const unsigned char* next) {
  routeAtLine(event, context, thread, action, Interpreter::applicationLogLine(thread, action, next));
}

void InterpreterSend::routeAtLine(ZavuvivivuEvent* event, Context* context, MThread* thread, ZavuvivivuAction* action,
                                  unsigned line) {
  // The copy belongs to no instance: it lives in the unit of work's pile
  // until the context has processed it.
  CorrObjBaseConstructorArgs args(nullptr, &context->getCurrentPile(), true);
  args.context = context;
  args.cache = &context->getCache();
  ZavuvivivuEvent::throwIfNotRoutable(event, ZavuvivivuEvent::kRoute);
  auto* copy = static_cast<ZavuvivivuEvent*>(event->copyGraph(args));
  if (Interpreter::applicationLogEnabled()) {
    StringBuffer text;
    copy->getEventType()->toStringGraph(ZavuvivivuValue::fromObject(copy), text, true);
    // The %s below reads the buffer as a C string, so it has to be terminated first.
    text.terminate();
    Interpreter::applicationLogMessageAtLine(thread, action, line, context, "routing %s", text.data);
  }
  // The mode comes from the original, not the copy, and is set before the context gets the copy.
  // An original in mode 2 gives a copy in mode 1; since mode 1 counts as external too, routing
  // that copy again gives 1 again.
  copy->setTransType(event->isExternal() ? ZavuvivivuEvent::kRoutedExternal : ZavuvivivuEvent::kRouted);
  context->injectFastTrackEvent(copy);
}

void InterpreterSend::logEmitBlocked(BaseContinuation* blocking, Context* context, MThread* thread,
                                     ZavuvivivuAction* action, const unsigned char* next) {
  logEmitBlockedAtLine(blocking, context, thread, action, Interpreter::applicationLogLine(thread, action, next));
}

void InterpreterSend::logEmitBlockedAtLine(BaseContinuation* blocking, Context* context, MThread* thread,
                                           ZavuvivivuAction* action, unsigned line) {
  if (!Interpreter::applicationLogEnabled()) return;
  StringBuffer text;
  blocking->toString(text);
  text.terminate();
  // A null pointer for %s is undefined behaviour, so a buffer without data logs as empty text.
  Interpreter::applicationLogMessageAtLine(thread, action, line, context, "emit blocked: %s",
                                           text.data != nullptr ? text.data : "");
}

void InterpreterSend::print(const char* text) {
  if (Interpreter::stdoutIsConsole) {
    char* converted = vq_CstrToUTF8(text);
    // puts adds the newline itself, and the flush keeps the line from waiting in stdio's buffer.
    std::puts(converted);
    std::fflush(stdout);
    std::free(converted);
    return;
  }
  // A pipe that nobody reads drops the line rather than hold the context.
  logging::StandardStreamWriter::of(STDOUT_FILENO)->write(text, std::strlen(text), true);
}

}  // namespace com::veloq::zavuvivivu
