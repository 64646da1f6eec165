// The event type descriptors of a Java application's archive: their full
// names, which other descriptors' types their bodies name, and the order in
// which they are compiled so that every type is defined after the types it
// contains.
#include <cstring>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

#include "java/applications/ZIvo.h"
#include "runtime/EngineLogger.h"
#include "runtime/ZavuvivivuException.h"
#include "vqcommon/vq_utf8.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

namespace {

const char kMalformed[] = "Internal error: malformed type descriptor when creating java application";

// The characters that may not border an occurrence of a full name.
bool isDottedNameChar(char c) { return ZIvo::isIdChar(c) || c == '.'; }

void appendUnescaped(std::string& out, const char* begin, const char* end) {
  for (const char* p = begin; p != end; ++p)
    if (!ZIvo::isEscapeChar(*p)) out += *p;
}

}  // namespace

// A dependency node of the ordering: the nodes whose bodies name this one's
// type, and how many of the types this one's body names are still unplaced.
struct ZIvo::DAGNode {
  std::vector<size_t> dependents;
  size_t pendingCount = 0;
};

bool ZIvo::is1stIdChar(char c) { return vq_UTF8isAsciiLetter(c) || c == '_' || c == '$'; }

const char* ZIvo::findNameEnd(const char* text) {
  const char* p = text;
  if (isEscapeChar(*p)) ++p;
  if (!is1stIdChar(*p))
    throw ZavuvivivuException(std::string("Internal error: name \"") + p +
                                  "\" doesn't begin with a letter, _ or $, when creating java application",
                              "OtherInternalException");
  while (isIdChar(*p)) ++p;
  return p;
}

std::string ZIvo::getEventName(const std::string& descriptor) {
  const char* pos = vq_skipSpacesUTF8(descriptor.c_str());
  std::string name;
  if (std::strncmp(pos, "package", 7) == 0) {
    const char* begin = vq_skipSpacesUTF8(pos + 7);
    const char* end = findNameEnd(begin);
    while (*end == '.') end = findNameEnd(end + 1);
    appendUnescaped(name, begin, end);
    name += '.';
    pos = end;
  }
  const char* event = std::strstr(pos, "event");
  if (event == nullptr) throw ZavuvivivuException(kMalformed, "OtherInternalException");
  const char* begin = vq_skipSpacesUTF8(event + 5);
  appendUnescaped(name, begin, findNameEnd(begin));
  engineLog(LoggingService::DEBUG, "ZIvo::getEventName(%s): %s", pos, name.c_str());
  return name;
}

bool ZIvo::containsEvent(const std::string& name, const std::string& descriptor) {
  size_t body = descriptor.find('{');
  if (body == std::string::npos) throw ZavuvivivuException(kMalformed, "OtherInternalException");
  if (name.empty()) return false;
  for (size_t at = descriptor.find(name, body + 1); at != std::string::npos; at = descriptor.find(name, at + 1)) {
    size_t after = at + name.size();
    bool boundedBefore = !isDottedNameChar(descriptor[at - 1]);  // at > body: the "{" at the latest
    bool boundedAfter = after == descriptor.size() || !isDottedNameChar(descriptor[after]);
    if (boundedBefore && boundedAfter) return true;
  }
  return false;
}

std::vector<std::string> ZIvo::sortTypes(const std::vector<std::string>& descriptors) {
  std::vector<DAGNode> nodes = initDAG(descriptors);
  return sortDAG(nodes, descriptors);
}

std::vector<ZIvo::DAGNode> ZIvo::initDAG(const std::vector<std::string>& descriptors) {
  const size_t n = descriptors.size();
  std::unordered_map<std::string, std::vector<size_t>> byName;
  for (size_t i = 0; i < n; ++i) byName[getEventName(descriptors[i])].push_back(i);

  // An occurrence that counts for containsEvent is exactly a maximal run of
  // letters, digits, "$", "." and "_" in the body, so each body is split
  // into such runs once and each run looked up among the full names.
  std::vector<DAGNode> nodes(n);
  std::vector<size_t> lastDependent(n, n);  // the last i found to contain j: one edge per pair
  for (size_t i = 0; n > 1 && i < n; ++i) {
    const std::string& text = descriptors[i];
    size_t body = text.find('{');
    if (body == std::string::npos) throw ZavuvivivuException(kMalformed, "OtherInternalException");
    for (size_t p = body + 1; p < text.size();) {
      if (!isDottedNameChar(text[p])) {
        ++p;
        continue;
      }
      size_t end = p;
      while (end < text.size() && isDottedNameChar(text[end])) ++end;
      auto found = byName.find(text.substr(p, end - p));
      if (found != byName.end()) {
        for (size_t j : found->second) {
          if (j == i || lastDependent[j] == i) continue;
          lastDependent[j] = i;
          engineLog(LoggingService::DEBUG, "ZIvo::containsEvent(%s,%s) true", found->first.c_str(), text.c_str());
          nodes[j].dependents.push_back(i);
          ++nodes[i].pendingCount;
        }
      }
      p = end;
    }
  }
  return nodes;
}

std::vector<std::string> ZIvo::sortDAG(std::vector<DAGNode>& nodes, const std::vector<std::string>& descriptors) {
  const size_t n = descriptors.size();
  // The ready node earliest in the input goes next: a min-heap of indices.
  std::priority_queue<size_t, std::vector<size_t>, std::greater<size_t>> ready;
  for (size_t i = 0; i < n; ++i)
    if (nodes[i].pendingCount == 0) ready.push(i);
  std::vector<std::string> sorted;
  sorted.reserve(n);
  while (!ready.empty()) {
    size_t k = ready.top();
    ready.pop();
    sorted.push_back(descriptors[k]);
    for (size_t d : nodes[k].dependents)
      if (--nodes[d].pendingCount == 0) ready.push(d);
  }
  if (sorted.size() != n) {
    engineLog(LoggingService::ERROR, "ZIvo::sortDAG: The Event type graph contains a cycle");
    throw ZavuvivivuException("The Event type graph contains a cycle", "OtherInternalException");
  }
  return sorted;
}

}  // namespace com::veloq::zavuvivivu
