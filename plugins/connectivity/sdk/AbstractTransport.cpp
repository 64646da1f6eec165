#include "AbstractTransport.h"

#include <exception>

#include "MessageText.h"

namespace com::tarnwell::connectivity10_11_1 {

AbstractTransport::~AbstractTransport() = default;

void AbstractSimpleTransport::sendBatchTowardsTransport(Message* start, Message* end) {
  for (Message* m = start; m != end; ++m) {
    try {
      if (!m->getPayload().empty()) {
        deliverMessageTowardsTransport(*m);
      } else {
        deliverNullPayloadTowardsTransport(*m);
      }
    } catch (...) {
      handleException(*m);
    }
  }
}

void AbstractSimpleTransport::handleException(Message& message) {
  try {
    throw;
  } catch (const std::exception& e) {
    logger.log<TRW_LOG_WARN>("Error while delivering message: %s; %s will be dropped.", e.what(),
                             to_string(message).c_str());
  } catch (...) {
    logger.log<TRW_LOG_WARN>("Unknown error delivering message: %s", to_string(message).c_str());
  }
}

}  // namespace com::tarnwell::connectivity10_11_1
