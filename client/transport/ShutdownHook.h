// ShutdownHook: the functions that the messaging layer's parts register to
// run when messaging shuts down (ShutdownMessageTransfer): the port
// dispatcher, the control connections and the message connections each
// close their connections and stop their threads. Hooks run newest first.
//
// Thread safety: addShutdownHook() and run() serialise on
// message::shutdownHookMutex; run() holds it while the hooks run, so a hook
// must not add hooks. Constructing a ShutdownHook links it without the lock,
// for use before other threads run.
#ifndef VQCLIENT_TRANSPORT_SHUTDOWNHOOK_H
#define VQCLIENT_TRANSPORT_SHUTDOWNHOOK_H

namespace com::veloq::engine {

class ShutdownHook {
 public:
  using Function = void (*)();

  // Links a node for hook at the head of the list (no lock taken).
  explicit ShutdownHook(Function hook);
  ShutdownHook(const ShutdownHook&) = delete;
  ShutdownHook& operator=(const ShutdownHook&) = delete;

  // Runs every hook, newest first, ignoring their errors; deletes the nodes
  // and leaves the list empty.
  static void run();

 private:
  Function m_hook;
  ShutdownHook* m_next;
};

// Adds hook at the head of the list, under shutdownHookMutex.
void addShutdownHook(ShutdownHook::Function hook);

}  // namespace com::veloq::engine

#endif
