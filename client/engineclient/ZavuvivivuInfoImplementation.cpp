#include "engineclient/ZavuvivivuInfoImplementation.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "http/POXNamedObject.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::engine {

namespace {

char* copyOf(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) vq_outOfMemory();
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

unsigned int countOf(const POXMap* map, const char* name) {
  return static_cast<unsigned int>(std::strtoul(map->getProperty(name)->getValue().c_str(), nullptr, 10));
}

// The name part of every named object.
class NameInfoImplementation {
 public:
  // withPackage: the package is the map's "nameSpace"; otherwise empty.
  NameInfoImplementation(const POXMap* map, bool withPackage) : m_name(copyOf(map->getProperty("name")->getValue())) {
    std::string package;
    if (withPackage) {
      try {
        const POXProperty* nameSpace = map->getProperty("nameSpace", true);
        if (nameSpace != nullptr) package = nameSpace->getValue();
      } catch (const std::exception&) {
        package.clear();
      }
    }
    m_package = copyOf(package);
    m_qualified = copyOf(package.empty() ? std::string(m_name) : package + "." + m_name);
  }
  ~NameInfoImplementation() {
    std::free(m_name);
    std::free(m_package);
    std::free(m_qualified);
  }
  NameInfoImplementation(const NameInfoImplementation&) = delete;
  NameInfoImplementation& operator=(const NameInfoImplementation&) = delete;

  char* m_name;
  char* m_package = nullptr;
  char* m_qualified = nullptr;
};

// A null-terminated array of copies of the "channels" list's property values.
class Channels {
 public:
  Channels(const POXMap* map, bool required) {
    const POXList* list = map->getList("channels", !required);
    const size_t n = list != nullptr ? list->size() : 0;
    m_names = static_cast<char**>(std::calloc(n + 1, sizeof(char*)));
    if (m_names == nullptr) vq_outOfMemory();
    try {
      for (size_t i = 0; i < n; ++i) m_names[i] = copyOf(list->getProperty(static_cast<int>(i))->getValue());
    } catch (...) {
      release();
      throw;
    }
  }
  ~Channels() { release(); }
  Channels(const Channels&) = delete;
  Channels& operator=(const Channels&) = delete;
  const char* const* get() const { return m_names; }

 private:
  void release() {
    for (char** name = m_names; *name != nullptr; ++name) std::free(*name);
    std::free(m_names);
  }
  char** m_names;
};

// The NameInfo slots of every kind over its name part.
template <typename Interface, bool WithPackage>
class Named : public Interface {
 public:
  explicit Named(const POXMap* map) : m_nameInfo(map, WithPackage) {}
  const char* getName() const override { return m_nameInfo.m_name; }
  const char* getPackage() const override { return m_nameInfo.m_package; }
  const char* getFullyQualifiedName() const override { return m_nameInfo.m_qualified; }

 private:
  NameInfoImplementation m_nameInfo;
};

class NamedMonitorInfoImplementation : public Named<NamedMonitorInfo, true> {
 public:
  explicit NamedMonitorInfoImplementation(const POXMap* map) : Named(map), m_count(countOf(map, "subMonitors")) {}
  unsigned int getNumSubMonitors() const override { return m_count; }

 private:
  unsigned int m_count;
};

class NamedJavaApplicationInfoImplementation : public Named<NamedJavaApplicationInfo, true> {
 public:
  explicit NamedJavaApplicationInfoImplementation(const POXMap* map) : Named(map), m_count(countOf(map, "listeners")) {}
  unsigned int getNumListeners() const override { return m_count; }

 private:
  unsigned int m_count;
};

class NamedEventTypeInfoImplementation : public Named<NamedEventTypeInfo, true> {
 public:
  explicit NamedEventTypeInfoImplementation(const POXMap* map) : Named(map), m_count(countOf(map, "eventTemplates")) {}
  unsigned int getNumEventTemplates() const override { return m_count; }

 private:
  unsigned int m_count;
};

class NamedTimerInfoImplementation : public Named<NamedTimerInfo, true> {
 public:
  explicit NamedTimerInfoImplementation(const POXMap* map) : Named(map), m_count(countOf(map, "timers")) {}
  unsigned int getNumTimers() const override { return m_count; }

 private:
  unsigned int m_count;
};

class NamedAggregateInfoImplementation : public Named<NamedAggregateInfo, true> {
 public:
  explicit NamedAggregateInfoImplementation(const POXMap* map) : Named(map) {}
};

class NamedContextInfoImplementation : public Named<NamedContextInfo, false> {
 public:
  explicit NamedContextInfoImplementation(const POXMap* map)
      : Named(map), m_subMonitors(countOf(map, "subMonitors")), m_queueSize(countOf(map, "queueSize")),
        m_channels(map, false) {}
  unsigned int getNumSubMonitors() const override { return m_subMonitors; }
  unsigned int getQueueSize() const override { return m_queueSize; }
  const char* const* getChannels() const override { return m_channels.get(); }

 private:
  unsigned int m_subMonitors;
  unsigned int m_queueSize;
  Channels m_channels;
};

class NamedReceiverInfoImplementation : public Named<NamedReceiverInfo, false> {
 public:
  explicit NamedReceiverInfoImplementation(const POXMap* map)
      : Named(map), m_queueSize(countOf(map, "queueSize")), m_address{copyOf(map->getProperty("address")->getValue())},
        m_channels(map, true) {}
  unsigned int getQueueSize() const override { return m_queueSize; }
  const char* const* getChannels() const override { return m_channels.get(); }
  const char* getAddress() const override { return m_address.text; }

 private:
  // A member, so that a missing channel list frees it.
  struct OwnedText {
    char* text;
    ~OwnedText() { std::free(text); }
  };
  unsigned int m_queueSize;
  OwnedText m_address;
  Channels m_channels;
};

class NamedPluginReceiverInfoImplementation : public Named<NamedPluginReceiverInfo, false> {
 public:
  explicit NamedPluginReceiverInfoImplementation(const POXMap* map)
      : Named(map), m_queueSize(countOf(map, "queueSize")), m_channels(map, true) {}
  unsigned int getQueueSize() const override { return m_queueSize; }
  const char* const* getChannels() const override { return m_channels.get(); }

 private:
  unsigned int m_queueSize;
  Channels m_channels;
};

// Appends an object of Impl for each map of the list (a missing optional
// list gives none), then the terminator.
template <typename Impl, typename T>
void readList(const POXMap* root, const char* name, bool required, vqtl::Vector<T*>& objects) {
  const POXList* list = root->getList(name, !required);
  const size_t n = list != nullptr ? list->size() : 0;
  for (size_t i = 0; i < n; ++i) objects.add(new Impl(list->getMap(static_cast<int>(i))));
  objects.add(nullptr);
}

template <typename T>
void destroyAll(vqtl::Vector<T*>& objects) {
  while (objects.count() != 0) delete objects.pop();
}

}  // namespace

ZavuvivivuInfoImplementation::ZavuvivivuInfoImplementation(const POXMap* root) {
  try {
    readList<NamedMonitorInfoImplementation>(root, "monitors", true, m_monitors);
    readList<NamedJavaApplicationInfoImplementation>(root, "javaApplications", true, m_javaApplications);
    readList<NamedEventTypeInfoImplementation>(root, "eventTypes", true, m_eventTypes);
    readList<NamedTimerInfoImplementation>(root, "timers", false, m_timers);
    readList<NamedContextInfoImplementation>(root, "contexts", true, m_contexts);
    readList<NamedAggregateInfoImplementation>(root, "aggregates", false, m_aggregates);
    readList<NamedReceiverInfoImplementation>(root, "receivers", false, m_receivers);
    readList<NamedPluginReceiverInfoImplementation>(root, "pluginReceivers", false, m_pluginReceivers);
  } catch (...) {
    release();
    throw;
  }
}

ZavuvivivuInfoImplementation::~ZavuvivivuInfoImplementation() { release(); }

void ZavuvivivuInfoImplementation::release() {
  destroyAll(m_monitors);
  destroyAll(m_javaApplications);
  destroyAll(m_contexts);
  destroyAll(m_receivers);
  destroyAll(m_pluginReceivers);
  destroyAll(m_eventTypes);
  destroyAll(m_timers);
  destroyAll(m_aggregates);
}

void deleteInfo(EngineInfo* info) {
  auto* own = dynamic_cast<ZavuvivivuInfoImplementation*>(info);
  if (own == nullptr) {
    try {
      transport::logger->logWarn("deleteInfo: asked to delete an EngineInfo object not returned by getInfo()");
    } catch (...) {
      transport::logger->logWarn("deleteInfo: caught unexpected exception - maybe tried to delete a non-EngineInfo object?");
    }
    return;
  }
  delete own;
}

}  // namespace com::veloq::engine
