#include "http/ContextPages.h"

#include <charconv>

#include "http/DebugHTTPSupport.h"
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

}  // namespace

ContextsPageRequest classifyContextsURI(const std::string& uri) {
  std::vector<std::string> parts;
  split(uri.size() >= kPrefix.size() ? uri.substr(kPrefix.size()) : std::string(), parts, "/");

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
