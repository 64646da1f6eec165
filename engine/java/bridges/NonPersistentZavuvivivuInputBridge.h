// NonPersistentZavuvivivuInputBridge: the input bridge of an engine without
// the persistence store. It keeps no row: it is announced to Java as soon as
// the Java controller exists, acknowledges each batch as soon as the engine
// has accepted it, and announces its pending destruction at once.
//
// Thread safety: as ZavuvivivuInputBridge.
#ifndef VQENGINE_JAVA_NONPERSISTENTZAVUVIVIVUINPUTBRIDGE_H
#define VQENGINE_JAVA_NONPERSISTENTZAVUVIVIVUINPUTBRIDGE_H

#include "java/bridges/ZavuvivivuInputBridge.h"

namespace com::veloq::zavuvivivu::jtransport {

class NonPersistentZavuvivivuInputBridge : public ZavuvivivuInputBridge {
 public:
  NonPersistentZavuvivivuInputBridge(const std::string& name, const std::string& configuration, static_type_t kind);

  // Activates at once (thread "NPCIB::activate") when the Java controller
  // exists, else appends the bridge to pending.
  void activateOrQueue(std::vector<ZavuvivivuInputBridge*>& pending) override;
  // deletePending, then onDestroyInputBridgePending on the calling thread ("NPCIB::destroy").
  void destroyOrQueue() override;
  // Injects and acknowledges at once.
  void handleEvents(const char** events, const char** channels, unsigned long firstSeqNo,
                    unsigned int count) override;
};

}  // namespace com::veloq::zavuvivivu::jtransport

#endif
