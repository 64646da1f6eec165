// persistence::RecoveredData: scratch values that stream-query nodes keep
// while one recovery rebuilds them, one value of any type per node.
//
//   auto& expiries = data.get<std::vector<esq::Expiry*>>(node);   // empty at first
//   expiries.push_back(expiry);
//
// A node gathers what the recovered item rows of its query give it (each
// row reaches it separately) and reads the lot back once its own row is
// recovered. get makes the node's value, default-constructed, on the first
// request; a later request for another type than the one stored throws
// boost::bad_any_cast. The values go with the recovery (RecoveredObjects
// holds one store).
//
// Thread safety: none; used by the one thread that runs the recovery.
#ifndef VQENGINE_PERSISTENCE_RECOVEREDDATA_H
#define VQENGINE_PERSISTENCE_RECOVEREDDATA_H

#include <boost/any.hpp>
#include <unordered_map>

namespace com::veloq::zavuvivivu::esq {
class Node;
}  // namespace com::veloq::zavuvivivu::esq

namespace com::veloq::zavuvivivu::persistence {

class RecoveredData {
 public:
  template <class T>
  T& get(const esq::Node* node) {
    boost::any& slot = values_[node];
    if (slot.empty()) slot = T();
    return boost::any_cast<T&>(slot);
  }
  // Drops node's value (none: nothing).
  void erase(const esq::Node* node) { values_.erase(node); }
  bool contains(const esq::Node* node) const { return values_.count(node) != 0; }

 private:
  std::unordered_map<const esq::Node*, boost::any> values_;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
