// sConsts: the process-wide settings of the skelder client library, read by
// every session when it connects or reconnects: the client log level,
// whether the first reconnection attempt follows a loss at once, the
// interval between attempts, how long a request waits for the realm's
// answer, the client certificate and its password, the
// certificate authority, and the library's build number.
//
// The certificate password is kept for the TLS layer, which reads it only
// while it loads the client certificate's key.
//
// Thread safety: every function may be called from any thread.
#ifndef VQ_SKELDER_SCONSTS_H
#define VQ_SKELDER_SCONSTS_H

#include <string>

namespace com::vontix::skelder::client {

class sConsts {
 public:
  static void setClientLogLevel(long level);
  static long getClientLogLevel();
  static void setReconnectImmediately(bool immediately);
  static bool getReconnectImmediately();
  // Milliseconds between two reconnection attempts; below 1 means 1.
  static void setReconnectInterval(long milliseconds);
  static long getReconnectInterval();
  // Milliseconds a request (the greeting included) waits for its answer;
  // 10000 unless set, below 1 means 1.
  static void setRequestTimeout(long milliseconds);
  static long getRequestTimeout();
  static void SetCertificatePath(const std::string& path);
  static std::string GetCertificatePath();
  static void SetCertificatePassword(const std::string& password);
  static std::string GetCertificatePassword();
  static void SetCAPath(const std::string& path);
  static std::string GetCAPath();
  // The product version this library was built as.
  static std::string getClientBuildNumber();
};

}  // namespace com::vontix::skelder::client

#endif
