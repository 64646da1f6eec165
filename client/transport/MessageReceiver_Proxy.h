// MessageReceiver_Proxy: the sending side's stand-in for a message receiver
// in another process. This header holds the process-wide limits on
// unacknowledged data that a new proxy starts with, and how the process's
// configuration sets them; a receiver that falls further behind than either
// limit counts as slow.
//
// Thread safety: the limits are written while the process reads its
// configuration at start-up, before proxies exist, and only read afterwards.
#ifndef VQCLIENT_TRANSPORT_MESSAGERECEIVER_PROXY_H
#define VQCLIENT_TRANSPORT_MESSAGERECEIVER_PROXY_H

#include <cstdint>

#include "vqcommon/vq_configfile.h"

namespace com::tarnwell::connectivity10_11_1 {
class map_t;
}

namespace com::veloq::transport {

class MessageReceiver_Proxy {
 public:
  using map_t = tarnwell::connectivity10_11_1::map_t;

  // Seconds a message may stay unacknowledged; initially 10.
  static float default_maxOutstandingTime;
  // Bytes of messages that may stay unacknowledged; initially 10485760.
  static uint64_t default_maxOutstandingMemory;

  // Sets the two defaults. From the categorised configuration file (may be
  // null), category "Messaging": "MaxOutstandingTime=<seconds>" and
  // "MaxOutstandingBytes=<bytes>"; an entry whose value does not read as a
  // finite number (a non-negative one for bytes) is ignored. Then from the
  // "messaging" section of configuration, or the "server" section when there
  // is no "messaging" key: "maxOutstandingSecs" (a number or a text that is
  // one) and "maxOutstandingKb" (an integer or a text that is one, taken
  // times 1024); each key used is removed from the section.
  //
  // Throws std::runtime_error "Configuration error: server must be a map not
  // <kind>" (the extractor kind words of connectivity/extractors.h), "server
  // configuration maxOutstandingSecs must be a float" (also for a value that
  // is not finite as a float), "server configuration maxOutstandingKb must
  // be an integer", or "server configuration maxOutstandingKb must be an
  // integer between 0 and 18014398509481983". A rejected key changes nothing
  // and stays in the section; a key handled before it stays applied.
  static void configure(VQ_ConfigFile* file, map_t& configuration);
};

}  // namespace com::veloq::transport

#endif
