// Request, Response and ResponseException: the payloads of the request
// frames that a Connection carries. A request is a name with typed values;
// its answer is either a Response (values) or a ResponseException (a message
// with values), which is also what the caller of a failed request catches.
// ResponseExchange is the rendezvous between the caller of a request and the
// reader that receives the answer.
//
// Each object owns its values and deletes them; copies copy every value.
//
// Thread safety: none of their own; a request belongs to the thread that
// built or received it.
#ifndef VQCLIENT_TRANSPORT_REQUEST_H
#define VQCLIENT_TRANSPORT_REQUEST_H

#include <string>

#include "message/Value.h"
#include "platform/Exception.h"
#include "threads/Exchange.h"
#include "vqtl/Vector.h"

namespace com::veloq::transport {

using Values = vqtl::Vector<Value*>;

// Deletes every value and empties the vector.
void deleteValues(Values& values);
// Appends a deep copy of each value of from to to.
void copyValues(const Values& from, Values& to);

class Request {
 public:
  // Copies name (may be null: a request without a name) and takes over the
  // values, leaving values empty.
  Request(const char* name, Values& values);
  ~Request();
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  const char* getName() const { return m_name; }
  Values& getValues() { return m_values; }

 private:
  char* m_name;
  Values m_values;
};

class Response {
 public:
  Response() = default;
  // Takes over the values, leaving values empty.
  explicit Response(Values& values);
  Response(const Response& other);
  Response& operator=(const Response&) = delete;
  virtual ~Response();

  Values& getValues() { return m_values; }
  const Values& getValues() const { return m_values; }
  // The text form of the values.
  virtual std::string toString() const;

 private:
  Values m_values;
};

class ResponseException : public Response, public Exception {
 public:
  explicit ResponseException(const std::string& message);
  // Takes over the values, leaving values empty.
  ResponseException(const std::string& message, Values& values);
  ResponseException(const ResponseException& other);
  // The message followed by the text form of the values.
  std::string toString() const override;
};

using ResponseExchange = Exchange<Response, ResponseException>;
using ResponseExchangeRequest = ExchangeRequest<Response, ResponseException>;

}  // namespace com::veloq::transport

#endif
