// Adapter: the adapter program's life cycle over libvqiaf, driven by the
// signals the program receives. start() brings up, in this order, the log
// (from the configuration's logging element), the status record, the
// normalised events, the configuration (loaded and rewritten), the
// transport and codec managers, the semantic mapper, the engine client
// layer (init, configure, the management pages, connect, then the mapper's
// engine client), the connections between plug-ins, receiving and sending,
// and last the transports. A port that cannot be opened stops the start.
// reconfigure() reloads the file and applies it (connections destroyed,
// both managers and the mapper updated, the engine client reconfigured,
// connections made again, the transports it added or replaced started,
// the logging element's level set); when any part refuses, the previous
// configuration is restored with vq_ConfigFile_swapBackups and applied
// again, its transports serving. stop() ends everything in the reverse
// order.
//
// Thread safety: one thread (the program's main thread) drives an Adapter.
#ifndef VUD_ADAPTER_ADAPTER_H
#define VUD_ADAPTER_ADAPTER_H

#include <cstdint>
#include <memory>
#include <string>

#include "vqiaf/vq_CodecManager.h"
#include "vqiaf/vq_ConfigFile.h"
#include "vqiaf/vq_TransportManager.h"
#include "vqiaf/vq_hlec.h"

namespace vud {

class AdapterManagement;

class Adapter {
 public:
  Adapter(std::string configPath, int32_t port);
  ~Adapter();
  Adapter(const Adapter&) = delete;
  Adapter& operator=(const Adapter&) = delete;

  // True when the adapter runs; otherwise the reason is logged (or, before
  // the log is set up, written to standard error) and whatever started is
  // stopped again.
  bool start();
  // True when the new configuration is in force with every transport
  // started, false when the previous one was restored or a transport did
  // not start.
  bool reconfigure();
  void stop();

 private:
  // Hands the current set to both managers and the mapper; the text of the
  // first refusal, empty when all accepted.
  std::string applyCurrent();
  // Connects the codecs and the transports; then warns of each event type
  // whose encoder names no codec that encodes, whose events would each be
  // dropped.
  void connect();
  void disconnect();

  std::string configPath_;
  int32_t port_;
  ConfigFile** config_ = nullptr;
  TransportManager** transports_ = nullptr;
  CodecManager** codecs_ = nullptr;
  SemanticMapperInternal* mapper_ = nullptr;
  HighLevelEngineClient hlec_{};
  bool hlecStarted_ = false;
  bool flowing_ = false;  // receiving and sending started
  // Served on the port from before it opens; kept until the process ends,
  // since the management pages hold it.
  std::unique_ptr<AdapterManagement> management_;
};

}  // namespace vud

#endif
