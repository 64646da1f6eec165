// Information sets of component management: a named category holding an
// ordered set of (name, value) tuples, as getInfo answers them.
//
// The abstract classes are what callers see; the implementations hold copies
// of every text. A set is handed to the caller of getInfo, who releases it
// with deleteGenericComponentInfo.
//
// Thread safety: a set is used by one thread at a time.
#ifndef VQCLIENT_MANAGEMENT_GENERICCOMPONENTINFO_H
#define VQCLIENT_MANAGEMENT_GENERICCOMPONENTINFO_H

#include <string>
#include <vector>

namespace com::veloq::generic_component {

class GenericComponentInfoTuple {
 public:
  virtual const char* getName() = 0;
  virtual const char* getValue() = 0;
  virtual ~GenericComponentInfoTuple() = default;
};

class GenericComponentInfo {
 public:
  // The category.
  virtual const char* getName() = 0;
  // The tuples, ended by a null entry.
  virtual GenericComponentInfoTuple** getData() = 0;
  virtual ~GenericComponentInfo() = default;
};

class GenericComponentInfoTupleImplementation : public GenericComponentInfoTuple {
 public:
  // Copies both texts; null is taken as empty.
  GenericComponentInfoTupleImplementation(const char* name, const char* value);

  const char* getName() override { return name_.c_str(); }
  const char* getValue() override { return value_.c_str(); }

 private:
  std::string name_;
  std::string value_;
};

class GenericComponentInfoImplementation : public GenericComponentInfo {
 public:
  explicit GenericComponentInfoImplementation(const char* category);
  ~GenericComponentInfoImplementation() override;

  GenericComponentInfoImplementation(const GenericComponentInfoImplementation&) = delete;
  GenericComponentInfoImplementation& operator=(const GenericComponentInfoImplementation&) = delete;

  // Appends a tuple with copies of both texts.
  void appendTuple(const char* name, const char* value);
  void appendTuple(const char* name, const std::string& value) { appendTuple(name, value.c_str()); }
  // Ends the array; called once after the last tuple, before the set is
  // handed out.
  void finished();

  const char* getName() override { return category_.c_str(); }
  GenericComponentInfoTuple** getData() override { return tuples_.data(); }

 private:
  std::string category_;
  std::vector<GenericComponentInfoTuple*> tuples_;
};

// Deletes a set made by getInfo. Null or any other object: logs a warning and
// deletes nothing.
void deleteGenericComponentInfo(GenericComponentInfo* info);

}  // namespace com::veloq::generic_component

#endif
