// CodeSource: one unit of injected ROZ code, as the type system sees it: its
// file name, the hash of its text, and the type dependents it defined
// (its products). getPrettyFilename is the name messages show.
//
// Dependents hold a counted reference to their source; a source lives while
// any of them does.
//
// Thread safety: the reference count is atomic; products are added and
// withdrawn under the name store's change locks.
#ifndef VQENGINE_TYPES_CODESOURCE_H
#define VQENGINE_TYPES_CODESOURCE_H

#include <set>
#include <string>
#include <utility>

#include "platform/RefCountedObject.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuTypeDependent;

class CodeSource : public RefCountedObject {
 public:
  CodeSource(std::string filename, std::string hash) : filename_(std::move(filename)), hash_(std::move(hash)) {}

  const char* getFilename() const { return filename_.c_str(); }
  const char* getHash() const { return hash_.c_str(); }
  // The source's name as messages and profiler labels show it: its file
  // name, or "<unknown>" when it has none.
  std::string getPrettyFilename() const { return filename_.empty() ? std::string("<unknown>") : filename_; }

  void addProduct(ZavuvivivuTypeDependent* product) { products_.insert(product); }
  void removeProduct(ZavuvivivuTypeDependent* product) { products_.erase(product); }
  const std::set<ZavuvivivuTypeDependent*>& getProducts() const { return products_; }

 private:
  std::string filename_;
  std::string hash_;
  std::set<ZavuvivivuTypeDependent*> products_;
};

}  // namespace com::veloq::zavuvivivu

#endif
