#include "transport/ShutdownHook.h"

#include "message/ShutdownCheck.h"
#include "threads/AutoMutex.h"

namespace com::veloq::engine {

namespace {

// Guarded by message::shutdownHookMutex once other threads run.
ShutdownHook* head = nullptr;

}  // namespace

ShutdownHook::ShutdownHook(Function hook) : m_hook(hook), m_next(head) { head = this; }

void ShutdownHook::run() {
  AutoMutex lock(&message::shutdownHookMutex);
  while (head != nullptr) {
    ShutdownHook* node = head;
    head = node->m_next;
    try {
      node->m_hook();
    } catch (...) {
      // One failing hook must not keep the others from running.
    }
    delete node;
  }
}

void addShutdownHook(ShutdownHook::Function hook) {
  AutoMutex lock(&message::shutdownHookMutex);
  new ShutdownHook(hook);
}

}  // namespace com::veloq::engine
