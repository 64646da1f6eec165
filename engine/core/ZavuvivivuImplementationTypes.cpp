// Type information requests: the engine's event types listed as ROZ, XML
// or JSON, and the type of an expression compiled against them.
#include <algorithm>

#include "compiler/TypeDeriver.h"
#include "core/TypePrinters.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "runtime/EngineLogger.h"
#include "engineclient/StringBuffer.h"
#include "events/ZavuvivivuEventType.h"
#include "types/NameStore.h"
#include "types/NamedObject.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

namespace {

using Printer = void (*)(ZavuvivivuType*, StringBuffer&, bool);

// A listing is the prefix, the printed types with the separator between them, and the suffix. Two
// types in JSON give "[\nA,\nB\n]\n".
struct ListingFormat {
  Printer printer;
  const char* prefix;
  const char* separator;
  const char* suffix;
};

constexpr ListingFormat kRozListing{printType_vuzezezovuver, "", "\n", "\n"};
constexpr ListingFormat kXmlListing{printType_xml, "", "\n", "\n"};
// With no types at all the prefix and suffix still form a valid empty array.
constexpr ListingFormat kJsonListing{printType_json, "[\n", ",\n", "\n]\n"};

// Listed types: without actions the visible event types, with actions
// every type.
ZavuvivivuType* listedType(NamedObject* object, bool actions) {
  // The cast gives null for a named object that is not a type, and getTypes skips nulls.
  // Visibility is not asked on this path.
  if (actions) return dynamic_cast<ZavuvivivuType*>(object);
  if (!object->visible()) return nullptr;
  return dynamic_cast<ZavuvivivuEventType*>(object);
}

}  // namespace

// Options are recognised only in this order: format, then -actions, then one name. In "-actions
// -json" the second word is therefore looked up as a name. Arguments after the name are ignored.
std::string ZavuvivivuImplementation::getTypes(const std::vector<std::string>& args) {
  std::vector<std::string> rest(args);
  const ListingFormat* format = &kRozListing;
  if (!rest.empty() && rest.front() == "-xml") {
    format = &kXmlListing;
    rest.erase(rest.begin());
  } else if (!rest.empty() && rest.front() == "-json") {
    format = &kJsonListing;
    rest.erase(rest.begin());
  }
  bool actions = false;
  if (!rest.empty() && rest.front() == "-actions") {
    actions = true;
    rest.erase(rest.begin());
  }

  // Held until the function returns, because the raw pointers collected below are used through the
  // sorting and printing.
  NameStoreReadLock read(false);
  try {
    std::vector<NamedObject*> objects;
    if (rest.empty()) {
      objects.reserve(NameStore::namespaceSize());
      for (auto it = NameStore::namespaceIterator(); it != NameStore::namespaceEnd(); ++it) {
        objects.push_back(it->value);
      }
    } else {
      NamedObject* found = NameStore::lookupLocked(rest.front().c_str(), actions);
      // An unknown name gives an empty string, without even the JSON brackets. A name that is
      // found but not listed gives the prefix and suffix alone.
      if (found == nullptr) return std::string();
      objects.push_back(found);
    }
    // By full name, the name space and the name joined, so that a listing
    // does not depend on the order the types were made in.
    std::sort(objects.begin(), objects.end(), [](const NamedObject* a, const NamedObject* b) {
      // Objects with the same full name are ordered by id, so their order is settled as well.
      return a->getFullName() != b->getFullName() ? a->getFullName() < b->getFullName() : a->getId() < b->getId();
    });
    // Removes only equal neighbours, so it depends on the sort before it.
    objects.erase(std::unique(objects.begin(), objects.end()), objects.end());

    StringBuffer out;
    out << format->prefix;
    bool first = true;
    for (NamedObject* object : objects) {
      ZavuvivivuType* type = listedType(object, actions);
      if (type == nullptr) continue;
      if (!first) out << format->separator;
      // Cleared only once a type is really printed, so skipped objects leave no stray separator.
      first = false;
      format->printer(type, out, actions);
    }
    out << format->suffix;
    // The length is passed explicitly, and a buffer with no data becomes an empty string instead
    // of a null pointer.
    return std::string(out.data == nullptr ? "" : out.data, out.size);
  } catch (const ZavuvivivuException& e) {
    // The message takes the place of the listing; anything printed so far is dropped.
    return e.what();
  }
}

// Answers with the type's full name, with the annotation list if the second argument is
// "annotations", or with a text starting "-error-". Callers tell failure from success by that
// prefix.
std::string ZavuvivivuImplementation::typeDeriver(const std::vector<std::string>& args) {
  // Types injected just before the request must be there.
  Context::flushAllQueues();
  NameStore::blockUntilNoDeleters();
  // Declared before the deriver, which is given a pointer into it, so the text outlives the
  // deriver.
  const std::string text = args.empty() ? std::string() : args[0];
  TypeDeriver deriver(text.c_str());
  if (ZavuvivivuType* type = deriver.getType()) {
    engineLog(LoggingService::DEBUG, "Type derived <%s> to %s", text.c_str(), type->getFullName().c_str());
    if (args.size() < 2 || args[1] != "annotations") return type->getFullName();
    std::string list = "[";
    // The size exceeds 1 once something follows the bracket, so "a" and "b" give "[a,b]" and no
    // annotations give "[]".
    for (const std::string& annotation : deriver.getAnnotations()) list += (list.size() > 1 ? "," : "") + annotation;
    return list + "]";
  }
  const auto& problems = deriver.getProblems();
  engineLog(LoggingService::DEBUG, "typeDeriver: Unknown type, have %lu errors",
            static_cast<unsigned long>(problems.count()));
  for (unsigned long i = 0; i < problems.count(); ++i) {
    // Problems not marked as errors are passed over; the first real error is the answer.
    if (problems[i].error) return "-error-" + problems[i].message;
  }
  return "-error-expression has no type";
}

}  // namespace com::veloq::zavuvivivu
