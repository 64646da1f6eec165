// Connection sets: filling, ordering, writing and reading them.
#include "management/GenericComponentConnectionSet.h"

#include <algorithm>
#include <memory>
#include <string>

#include "http/Formatter.h"
#include "http/POXNamedObject.h"
#include "http/POXReaderException.h"
#include "management/GenericComponentManagementException.h"

namespace com::veloq::generic_component {

namespace {

template <typename Connection>
void sortByPhysicalId(vqtl::Vector<Connection*>& connections) {
  std::sort(connections.items(), connections.items() + connections.count(),
            [](const Connection* a, const Connection* b) { return a->getPhysicalId() < b->getPhysicalId(); });
}

template <typename Connection>
void formatList(Formatter& f, const char* name, vqtl::Vector<Connection*>& connections) {
  f.startList(name);
  for (unsigned long i = 0; i < connections.count(); ++i) connections[i]->format(f);
  f.endList();
}

template <typename Connection>
void readList(const POXMap* root, const char* name, vqtl::Vector<Connection*>& connections) {
  const POXList* list = root->getList(name);
  for (size_t i = 0; i < list->size(); ++i) {
    auto connection = std::make_unique<Connection>(list->getMap(static_cast<int>(i)));
    connections.add(connection.release());
  }
}

}  // namespace

GenericComponentConnectionSetImplementation::GenericComponentConnectionSetImplementation(const POXMap* root) {
  try {
    readList(root, "senders", senders_);
    readList(root, "receivers", receivers_);
  } catch (const POXReaderException& e) {
    clear();
    throw GenericComponentManagementException((std::string("Error reading XML: ") + e.what()).c_str());
  } catch (...) {
    clear();
    throw;
  }
}

GenericComponentConnectionSetImplementation::~GenericComponentConnectionSetImplementation() { clear(); }

void GenericComponentConnectionSetImplementation::addSender(GenericComponentSender* sender) { senders_.add(sender); }

void GenericComponentConnectionSetImplementation::addReceiver(GenericComponentReceiver* receiver) {
  receivers_.add(receiver);
}

void GenericComponentConnectionSetImplementation::sort() {
  sortByPhysicalId(senders_);
  sortByPhysicalId(receivers_);
}

void GenericComponentConnectionSetImplementation::format(Formatter& f) {
  formatList(f, "senders", senders_);
  formatList(f, "receivers", receivers_);
}

void GenericComponentConnectionSetImplementation::clear() {
  while (senders_.count() > 0) delete senders_.pop();
  while (receivers_.count() > 0) delete receivers_.pop();
}

}  // namespace com::veloq::generic_component
