// EventStreamWriter: writes received events as an event file, in the form
// EventStreamReader reads back: one line per event, optionally prefixed by
// its quoted channel and a comma, with a "BATCH" line before each batch.
// Unless it writes the native code page it opens the file with the UTF-8
// byte-order mark. A file written with channels and without the native code
// page reads back to the same events, channels and batches.
//
//   EventStreamWriter writer(out, false, false, true);
//   writer.writeBatchEvents(events, 0);
//
// Failures: a write that leaves the stream failed throws EngineException
// "Failed to write received events to output.".
//
// Thread safety: one writer serves one thread at a time.
#ifndef VQCLIENT_ENGINECLIENT_EVENTSTREAMWRITER_H
#define VQCLIENT_ENGINECLIENT_EVENTSTREAMWRITER_H

#include <cstdint>
#include <ostream>
#include <vector>

#include "vqengineclient/EngineClient.h"

namespace com::veloq::engine {

class EventStreamWriter {
 public:
  // out is not owned and must outlive the writer. Writes the byte-order
  // mark at once unless nativeEncoding.
  EventStreamWriter(std::ostream& out, bool nativeEncoding, bool noBatchHeader, bool writeChannel);

  // A batch header (unless noBatchHeader), each event in order, then a flush.
  void writeBatchEvents(std::vector<const event::Event*> events, unsigned int batchTime);
  // One event line.
  void writeSingleEvent(const event::Event* event);
  // "BATCH", " <batchTime>" unless it is 0, and a line end, flushed.
  static void writeBatchHeader(std::ostream& out, uint32_t batchTime);
  static void checkStream(std::ostream& out);
  void flush();

  std::ostream* stream;
  // Texts and channels in the native code page, and no byte-order mark.
  bool nativeEncoding;
  bool noBatchHeader;
  // Every event prefixed by its quoted channel and a comma.
  bool writeChannel;
};

}  // namespace com::veloq::engine

#endif
