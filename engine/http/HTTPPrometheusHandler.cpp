/*
 * Answers each scrape in one locked pass: it finds the engine's component, takes the engine's
 * status, folds both into the metric families kept in metrics_ from scrape to scrape, and returns
 * their text.
 */
#include "http/HTTPPrometheusHandler.h"

#include <stdexcept>
#include <string>

#include "core/ZavuvivivuInterface.h"
#include "core/ZavuvivivuEnvironment.h"
#include "net/HTTPConnectionHandler.h"
#include "server/ZavuvivivuGenericComponentManagementImplementation.h"
#include "threads/AutoMutex.h"
#include "javalink/JAPI.h"

namespace com::veloq::zavuvivivu {

HTTPPrometheusHandler::HTTPPrometheusHandler(HTTPConnectionHandler* server, ZavuvivivuInterface* engine)
    : engine_(engine) {
  // The server receives a bare pointer to this object, which must stay alive as long as requests
  // can be dispatched to it.
  server->registerRequestHandler("/metrics", this, false);
}

bool HTTPPrometheusHandler::javaEnabled() {
  return java::details::JAPI::enabled != 0;
}

HTTPResponse* HTTPPrometheusHandler::handleGet(HTTPRequest*) {
  AutoMutex held(&mutex_);
  ZavuvivivuEnvironment* environment = engine_->getEnvironment();
  ZavuvivivuGenericComponentManagementImplementation* component =
      environment != nullptr ? environment->getGenericComponent() : nullptr;
  // Thrown before metrics_ is touched, so the figures of the previous scrape stay whole.
  if (component == nullptr) throw std::runtime_error("The engine has no generic component");
  const ZavuvivivuStatus status = engine_->getStatus();
  const bool persistence = engine_->isPersistenceEnabled();
  metrics_.fill_zavuvivivu_statistics(status, *component, persistence, javaEnabled());
  const std::string text = metrics_.to_string();
  // Allocated only after filling and serialising, so a throw from those leaves no response to
  // free.
  auto* response = new HTTPResponse();
  response->setHeader("Content-type", "text/plain; charset=utf-8");
  response->setBodyBytes(text.data(), static_cast<uint32_t>(text.size()));
  return response;
}

}  // namespace com::veloq::zavuvivivu
