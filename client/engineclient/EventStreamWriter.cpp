/*
 * Turns batches of events into text lines on an output stream. The constructor may open the stream
 * with a byte-order mark; writeBatchEvents then writes an optional header and passes each event to
 * writeSingleEvent. Texts and quoted channels go through Converted when the native code page is
 * wanted. Header and event writes end in checkStream, which turns a failed stream into an
 * EngineException.
 */
#include "engineclient/EventStreamWriter.h"

#include <memory>

#include "engineclient/EngineException.h"
#include "engineclient/EventStreamReader.h"
#include "engineclient/StringBuffer.h"
#include "engineclient/TextConversion.h"
#include "vqcommon/vq_utf8.h"
#include "vqtl/StringUtil.h"

namespace com::veloq::engine {
namespace {

// text, or its native code page form (freed with the holder) when native.
struct Converted {
  // With native false nothing is converted and get() returns the caller's pointer, which must
  // outlive the holder.
  Converted(const char* text, bool native) : converted(native ? convertFromUTF8(text) : nullptr), text(text) {}
  ~Converted() { char8free(converted); }
  Converted(const Converted&) = delete;
  Converted& operator=(const Converted&) = delete;
  const char* get() const { return converted != nullptr ? converted : text; }
  char* converted;
  const char* text;
};

}  // namespace

EventStreamWriter::EventStreamWriter(std::ostream& out, bool nativeEncoding, bool noBatchHeader, bool writeChannel)
    : stream(&out), nativeEncoding(nativeEncoding), noBatchHeader(noBatchHeader), writeChannel(writeChannel) {
  if (!nativeEncoding) out << vq_getUTF8BOM();
}

void EventStreamWriter::checkStream(std::ostream& out) {
  if (out.fail() || out.bad()) throw EngineException("Failed to write received events to output.");
}

void EventStreamWriter::writeBatchHeader(std::ostream& out, uint32_t batchTime) {
  out << BATCH_TAG;
  // A time of 0 gives "BATCH", 250 gives "BATCH 250".
  if (batchTime != 0) out << ' ' << batchTime;
  out << '\n' << std::flush;
  checkStream(out);
}

void EventStreamWriter::writeSingleEvent(const event::Event* event) {
  Converted text(event->getText(), nativeEncoding);
  if (writeChannel) {
    StringBuffer quoted;
    vqtl::StringUtil::toString(event->getChannel(), quoted);
    quoted.terminate();
    // Quoting comes first, conversion second; quoted must outlive channel, which may point into
    // its buffer.
    Converted channel(quoted.data, nativeEncoding);
    *stream << channel.get() << ',';
  }
  *stream << text.get() << '\n';
  checkStream(*stream);
}

void EventStreamWriter::writeBatchEvents(std::vector<const event::Event*> events, unsigned int batchTime) {
  if (!noBatchHeader) writeBatchHeader(*stream, batchTime);
  for (const event::Event* event : events) writeSingleEvent(event);
  flush();
}

void EventStreamWriter::flush() { stream->flush(); }

}  // namespace com::veloq::engine
