#include "http/ContextPages.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <list>

#include "execution/Context.h"
#include "http/DebugHTTPSupport.h"
#include "http/DebuggerFacade.h"
#include "http/POXFormatter.h"

namespace com::veloq::zavuvivivu {

namespace {

constexpr std::string_view kPrefix = "/zavuvivivu/contexts";

using U = unsigned long;

void appendInstance(POXFormatter& d, const std::string& monitor, const InstanceRecord& i, bool packageFirst) {
  d.startMap("mthread");
  d.appendProperty("type", monitor.c_str());
  if (packageFirst) d.appendProperty("package", i.package.c_str());
  d.appendProperty("filename", i.filename.c_str());
  d.appendProperty("filehash", i.filehash.c_str());
  if (!packageFirst) d.appendProperty("package", i.package.c_str());
  d.appendProperty("id", U(i.id));
  d.endMap();
}

void appendContext(POXFormatter& d, const std::string& shownName, const ContextListing& context, bool packageFirst) {
  d.startMap("context");
  d.appendProperty("context", shownName.c_str());
  d.appendProperty("contextid", U(context.id));
  d.startList("mthreads");
  for (const auto& [monitor, instances] : context.monitors) {
    for (const InstanceRecord& instance : instances) appendInstance(d, monitor, instance, packageFirst);
  }
  d.endList();
  d.endMap();
}

std::vector<InstanceRecord> records(const std::list<DebuggerFacade::InstanceEntry>& entries) {
  std::vector<InstanceRecord> out;
  for (const auto& [package, filename, filehash, id] : entries) out.push_back({package, filename, filehash, id});
  return out;
}

HTTPResponse* unprocessable(const char* reason) {
  return setDebugErrorResponse(new HTTPUnprocessableEntity(reason != nullptr ? reason : "Unprocessable Entity"));
}

// A 200 answer ("transform.xslt") whose body is the document write makes.
template <typename Write>
HTTPResponse* answer(Write write) {
  POXFormatter document(kDebuggerStylesheet);
  write(document);
  auto* response = new HTTPResponse(HTTPResponse::DEFAULT_STYLESHEET);
  response->setBody(document.getString());
  return response;
}

HTTPResponse* allContexts() {
  std::vector<IntrusivePtr<Context>> contexts;
  Context::getContexts(contexts, "contextsReq");
  std::sort(contexts.begin(), contexts.end(), [](const IntrusivePtr<Context>& a, const IntrusivePtr<Context>& b) {
    return std::strcmp(a->getName().c_str(), b->getName().c_str()) < 0;
  });
  std::vector<ContextListing> listings;
  for (const IntrusivePtr<Context>& context : contexts) {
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
  return answer([&](POXFormatter& d) { writeAllContexts(d, listings); });
}

HTTPResponse* oneContext(const std::string& address) {
  const auto [id, name] = parseContextName(address);
  DebuggerFacade::ContextRef context;
  try {
    context = id.empty() ? DebuggerFacade::getNamedContext(name, "contextNameMThreadsReq")
                         : DebuggerFacade::getIdContext(id, "contextNameMThreadsReq");
  } catch (const DebuggerFacadeException& e) {
    return unprocessable(e.what());
  }
  ContextListing listing{name, context->getContextId(), {}};
  std::list<std::string> monitors;
  DebuggerFacade::getContextMonitorsByRef(context, monitors);
  for (const std::string& monitor : monitors) {
    std::list<DebuggerFacade::InstanceEntry> instances;
    if (!id.empty()) {
      DebuggerFacade::getContextMonitorMThreadsById(id, monitor, instances);
    } else {
      DebuggerFacade::getContextMonitorMThreads(name, monitor, instances);
    }
    listing.monitors.emplace_back(monitor, records(instances));
  }
  return answer([&](POXFormatter& d) { writeOneContext(d, name, listing); });
}

HTTPResponse* instancePage(const ContextsPageRequest& view) {
  uint32_t instance = 0;
  if (!parseInstanceId(view.instance, instance)) {
    return setDebugErrorResponse(new HTTPUnprocessableEntity("Invalid mThread id: " + view.instance));
  }
  const auto [id, name] = parseContextName(view.address);
  try {
    if (view.kind == ContextsPageRequest::VARIABLE_VALUE) {
      const std::string value = id.empty() ? DebuggerFacade::getVariableValue(name, instance, view.variable)
                                           : DebuggerFacade::getVariableValueById(id, instance, view.variable);
      return createSinglePropertyResponse("value", value.c_str());
    }
    std::list<DebuggerFacade::VariableEntry> entries;
    if (id.empty()) {
      DebuggerFacade::getMThreadVariables(name, instance, entries);
    } else {
      DebuggerFacade::getMThreadVariablesById(id, instance, entries);
    }
    std::vector<VariableRecord> variables;
    for (const auto& [variable, type, size] : entries) variables.push_back({variable, type, size});
    return answer([&](POXFormatter& d) { writeVariables(d, variables); });
  } catch (const DebuggerFacadeException& e) {
    return unprocessable(e.what());
  }
}

}  // namespace

HTTPResponse* contextsGetFn(HTTPRequest* request) {
  const ContextsPageRequest view = classifyContextsURI(request->getURI());
  switch (view.kind) {
    case ContextsPageRequest::REDIRECT_TO_DIRECTORY:
      return redirectToDirectory(request);
    case ContextsPageRequest::ALL_CONTEXTS:
      return allContexts();
    case ContextsPageRequest::ONE_CONTEXT:
      return oneContext(view.address);
    case ContextsPageRequest::INSTANCE_VARIABLES:
    case ContextsPageRequest::VARIABLE_VALUE:
      return instancePage(view);
    case ContextsPageRequest::NOT_FOUND:
      break;
  }
  return setDebugErrorResponse(new HTTPNotFound());
}

ContextsPageRequest classifyContextsURI(const std::string& uri) {
  std::vector<std::string> parts;
  const std::string rest = uri.size() >= kPrefix.size() ? uri.substr(kPrefix.size()) : std::string();
  size_t start = 0;
  for (size_t at; (at = rest.find('/', start)) != std::string::npos; start = at + 1) {
    parts.push_back(rest.substr(start, at - start));
  }
  parts.push_back(rest.substr(start));

  ContextsPageRequest request;
  using K = ContextsPageRequest;
  switch (parts.size()) {
    case 1:
      request.kind = K::REDIRECT_TO_DIRECTORY;
      break;
    case 2:
      request.kind = parts[1].empty() ? K::ALL_CONTEXTS : K::REDIRECT_TO_DIRECTORY;
      break;
    case 3:
      request.address = parts[1];
      request.kind = parts[2].empty() ? K::ONE_CONTEXT : K::REDIRECT_TO_DIRECTORY;
      break;
    case 4:
      request.address = parts[1];
      request.instance = parts[2];
      request.variable = parts[3];
      request.kind = parts[3].empty() ? K::INSTANCE_VARIABLES : K::VARIABLE_VALUE;
      break;
    default:
      request.kind = K::NOT_FOUND;
  }
  return request;
}

bool parseInstanceId(const std::string& text, uint32_t& id) {
  const char* first = text.data();
  const char* last = first + text.size();
  bool negative = false;
  if (first != last && (*first == '-' || *first == '+')) {
    negative = *first == '-';
    ++first;
  }
  if (first == last || *first < '0' || *first > '9') return false;
  uint32_t value = 0;
  auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last) return false;
  id = negative ? static_cast<uint32_t>(0u - value) : value;
  return true;
}

void writeAllContexts(POXFormatter& d, const std::vector<ContextListing>& contexts) {
  d.startMap("veloq-response");
  d.startList("contexts");
  for (const ContextListing& context : contexts) appendContext(d, context.name, context, true);
  d.endList();
  d.endMap();
}

void writeOneContext(POXFormatter& d, const std::string& addressName, const ContextListing& context) {
  d.startMap("veloq-response");
  appendContext(d, addressName, context, false);
  d.endMap();
}

void writeVariables(POXFormatter& d, const std::vector<VariableRecord>& variables) {
  d.startMap("veloq-response");
  d.startList("mthread");
  for (const VariableRecord& v : variables) {
    d.startMap("variable");
    d.appendProperty("name", v.name.c_str());
    d.appendProperty("type", v.type.c_str());
    d.appendProperty("size", U(v.size));
    d.endMap();
  }
  d.endList();
  d.endMap();
}

}  // namespace com::veloq::zavuvivivu
