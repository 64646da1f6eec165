/*
 * Runs a batch through the per-message transforms in place and hands the kept range to the next
 * element in its direction. Both send calls go through transformBatch, which chooses the transform
 * by direction and payload and closes the gaps left by dropped messages.
 */
#include "AbstractCodec.h"

#include <exception>
#include <utility>

#include "MessageText.h"

namespace com::tarnwell::connectivity10_11_1 {

AbstractCodec::~AbstractCodec() {
  // The element towards the transport goes first.
  transportSide.reset();
  hostSide.reset();
}

Message* AbstractSimpleCodec::transformBatch(Message* start, Message* end, bool towardsTransport) {
  Message* kept = start;
  for (Message* m = start; m != end; ++m) {
    bool keep;
    try {
      bool hasPayload = !m->getPayload().empty();
      if (towardsTransport) {
        keep = hasPayload ? transformMessageTowardsTransport(*m) : transformNullPayloadTowardsTransport(*m);
      } else {
        keep = hasPayload ? transformMessageTowardsHost(*m) : transformNullPayloadTowardsHost(*m);
      }
    } catch (...) {
      keep = handleException(*m, towardsTransport);
    }
    if (!keep) continue;
    // With A, B, C and B dropped, kept waits at B's place while m reaches C; the exchange gives A,
    // C, B and a kept range of two.
    if (m != kept) {
      // Payload and metadata pointer change places: nothing is copied or freed.
      std::swap(*reinterpret_cast<trw_underlying_message_t*>(m), *reinterpret_cast<trw_underlying_message_t*>(kept));
    }
    ++kept;
  }
  return kept;
}

void AbstractSimpleCodec::sendBatchTowardsHost(Message* start, Message* end) {
  Message* kept = transformBatch(start, end, false);
  // Without a next element the batch is still transformed but goes no further.
  if (hostSide) hostSide->sendBatchTowardsHost(start, kept);
}

void AbstractSimpleCodec::sendBatchTowardsTransport(Message* start, Message* end) {
  Message* kept = transformBatch(start, end, true);
  if (transportSide) transportSide->sendBatchTowardsTransport(start, kept);
}

bool AbstractSimpleCodec::handleException(Message& message, bool) {
  try {
    // Throws the current exception again to learn its type; outside a catch block this would end
    // the program.
    throw;
  } catch (const std::exception& e) {
    logger.log<TRW_LOG_WARN>("Error while transforming message: %s; %s will be dropped.", e.what(),
                             to_string(message).c_str());
  } catch (...) {
    logger.log<TRW_LOG_WARN>("Unknown error transforming message: %s", to_string(message).c_str());
  }
  return false;
}

}  // namespace com::tarnwell::connectivity10_11_1
