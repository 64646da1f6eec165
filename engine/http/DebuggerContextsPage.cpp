// The contexts page: every context with its monitor instances, one
// context, the variables of a monitor instance and one variable's value,
// read through the debugger facade.
#include <algorithm>
#include <cstring>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "execution/Context.h"
#include "http/ContextPages.h"
#include "interpreter/DebuggerFacade.h"
#include "http/DebuggerPages.h"

namespace com::veloq::zavuvivivu::pages {

namespace {

constexpr const char* kLookupTag = "contextNameMThreadsReq";

HTTPResponse* unprocessable(const std::exception& error) {
  const char* text = error.what();
  return setDebugErrorResponse(new HTTPUnprocessableEntity(text != nullptr ? text : "Unprocessable Entity"));
}

std::vector<InstanceRecord> records(const std::list<DebuggerFacade::InstanceEntry>& entries) {
  std::vector<InstanceRecord> out;
  for (const auto& [package, filename, filehash, id] : entries) out.push_back({package, filename, filehash, id});
  return out;
}

HTTPResponse* allContexts() {
  std::vector<Context::ContextRef> contexts;
  Context::getContexts(contexts, "contextsReq");
  std::sort(contexts.begin(), contexts.end(), [](const Context::ContextRef& a, const Context::ContextRef& b) {
    return std::strcmp(a->getName().c_str(), b->getName().c_str()) < 0;
  });
  std::vector<ContextListing> listings;
  for (const Context::ContextRef& context : contexts) {
    ContextListing listing{context->getName(), context->getContextId(), {}};
    std::list<std::string> monitors;
    DebuggerFacade::getContextMonitors(listing.name, monitors);
    monitors.sort();
    for (const std::string& monitor : monitors) {
      std::list<DebuggerFacade::InstanceEntry> instances;
      DebuggerFacade::getContextMonitorMThreads(listing.name, monitor, instances);
      listing.monitors.emplace_back(monitor, records(instances));
    }
    listings.push_back(std::move(listing));
  }
  return poxResponse([&](POXFormatter& out) { writeAllContexts(out, listings); });
}

HTTPResponse* oneContext(const std::string& address) {
  // Plain references, not a structured binding: clang 14 cannot capture
  // those in the lambda below.
  const std::pair<std::string, std::string> parsed = parseContextName(address);
  const std::string& id = parsed.first;
  const std::string& name = parsed.second;
  DebuggerFacade::ContextRef context;
  try {
    context = id.empty() ? DebuggerFacade::getNamedContext(name, kLookupTag) : DebuggerFacade::getIdContext(id, kLookupTag);
  } catch (const DebuggerFacadeException& error) {
    return unprocessable(error);
  }
  ContextListing listing{name, context->getContextId(), {}};
  std::list<std::string> monitors;
  DebuggerFacade::getContextMonitorsByRef(context, monitors);
  for (const std::string& monitor : monitors) {
    std::list<DebuggerFacade::InstanceEntry> instances;
    if (id.empty()) {
      DebuggerFacade::getContextMonitorMThreads(name, monitor, instances);
    } else {
      DebuggerFacade::getContextMonitorMThreadsById(id, monitor, instances);
    }
    listing.monitors.emplace_back(monitor, records(instances));
  }
  return poxResponse([&](POXFormatter& out) { writeOneContext(out, name, listing); });
}

HTTPResponse* instance(const ContextsPageRequest& request) {
  uint32_t instanceId = 0;
  if (!parseInstanceId(request.instance, instanceId)) {
    return setDebugErrorResponse(new HTTPUnprocessableEntity("Invalid mThread id: " + request.instance));
  }
  const auto [id, name] = parseContextName(request.address);
  try {
    if (request.kind == ContextsPageRequest::VARIABLE_VALUE) {
      const std::string value =
          id.empty() ? DebuggerFacade::getVariableValue(name, instanceId, request.variable)
                     : DebuggerFacade::getVariableValueById(id, instanceId, request.variable);
      return createSinglePropertyResponse("value", value.c_str());
    }
    std::list<DebuggerFacade::VariableEntry> variables;
    if (id.empty()) {
      DebuggerFacade::getMThreadVariables(name, instanceId, variables);
    } else {
      DebuggerFacade::getMThreadVariablesById(id, instanceId, variables);
    }
    std::vector<VariableRecord> shown;
    for (const auto& [varName, type, size] : variables) shown.push_back({varName, type, size});
    return poxResponse([&](POXFormatter& out) { writeVariables(out, shown); });
  } catch (const DebuggerFacadeException& error) {
    return unprocessable(error);
  }
}

}  // namespace

HTTPResponse* contextsGetFn(HTTPRequest* request) {
  const ContextsPageRequest asked = classifyContextsURI(request->getURI());
  switch (asked.kind) {
    case ContextsPageRequest::REDIRECT_TO_DIRECTORY:
      return redirectToDirectory(request);
    case ContextsPageRequest::ALL_CONTEXTS:
      return allContexts();
    case ContextsPageRequest::ONE_CONTEXT:
      return oneContext(asked.address);
    case ContextsPageRequest::INSTANCE_VARIABLES:
    case ContextsPageRequest::VARIABLE_VALUE:
      return instance(asked);
    case ContextsPageRequest::NOT_FOUND:
      break;
  }
  return setDebugErrorResponse(new HTTPNotFound());
}

}  // namespace com::veloq::zavuvivivu::pages
