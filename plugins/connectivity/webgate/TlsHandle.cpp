#include "TlsHandle.h"

#include <Poco/Net/SecureSocketImpl.h>
#include <Poco/Net/SecureStreamSocketImpl.h>

namespace com::tarnwell::connectivity10_11_1::plugins {

namespace {

// The library offers no access to the OpenSSL object of its sockets. An
// explicit instantiation may name private members: this one hands out
// pointers to the two members that lead to it.
struct ImplMember {
  using type = Poco::Net::SecureSocketImpl Poco::Net::SecureStreamSocketImpl::*;
};
struct SslMember {
  using type = SSL* Poco::Net::SecureSocketImpl::*;
};
ImplMember::type memberOf(ImplMember);
SslMember::type memberOf(SslMember);

template <typename Member, typename Member::type pointer>
struct Exposed {
  friend typename Member::type memberOf(Member) { return pointer; }
};

template struct Exposed<ImplMember, &Poco::Net::SecureStreamSocketImpl::_impl>;
template struct Exposed<SslMember, &Poco::Net::SecureSocketImpl::_pSSL>;

}  // namespace

SSL* tlsHandle(const Poco::Net::StreamSocket& socket) {
  auto* secure = dynamic_cast<Poco::Net::SecureStreamSocketImpl*>(socket.impl());
  if (secure == nullptr) return nullptr;
  return (secure->*memberOf(ImplMember{})).*memberOf(SslMember{});
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
