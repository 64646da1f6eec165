/*
 * Values are held as raw pointers, so this code keeps a single owner for each one. Constructors
 * given a vector move its pointers into the new object and empty the source, copies clone each
 * value, and destructors delete what is held. The name is a strdup copy, released with free.
 */
#include "transport/Request.h"

#include <cstdlib>
#include <cstring>  // strdup

#include "vqcommon/vq_memory.h"

namespace com::veloq::transport {

namespace {

// Moves every value of from to the end of to, leaving from empty.
void moveValues(Values& from, Values& to) {
  for (unsigned long i = 0; i < from.count(); ++i) to.add(from[i]);
  // Drops the pointers without deleting them: both vectors hold them at this point, and a later
  // deleteValues on from would free them twice.
  from.setCount(0);
}

}  // namespace

void deleteValues(Values& values) {
  for (unsigned long i = 0; i < values.count(); ++i) delete values[i];
  values.setCount(0);
}

void copyValues(const Values& from, Values& to) {
  for (unsigned long i = 0; i < from.count(); ++i) to.add(new Value(*from[i]));
}

Request::Request(const char* name, Values& values) : m_name(nullptr) {
  if (name != nullptr) {
    m_name = strdup(name);
    if (m_name == nullptr) vq_outOfMemory();
  }
  moveValues(values, m_values);
}

Request::~Request() {
  deleteValues(m_values);
  std::free(m_name);
}

Response::Response(Values& values) { moveValues(values, m_values); }

Response::Response(const Response& other) { copyValues(other.m_values, m_values); }

Response::~Response() { deleteValues(m_values); }

std::string Response::toString() const {
  char* text = Value::toString(nullptr, const_cast<Values&>(m_values));
  std::string result(text);
  std::free(text);
  return result;
}

ResponseException::ResponseException(const std::string& message) : Exception(message) {}

ResponseException::ResponseException(const std::string& message, Values& values)
    : Response(values), Exception(message) {}

// The Response copy clones the values, so a caught exception and its copy can each be destroyed.
ResponseException::ResponseException(const ResponseException& other) : Response(other), Exception(other) {}

std::string ResponseException::toString() const { return std::string(what()) + " " + Response::toString(); }

}  // namespace com::veloq::transport
