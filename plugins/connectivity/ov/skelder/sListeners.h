// The callbacks a session makes on its own threads: sReconnectHandler hears
// of the loss of the realm connection, is asked before every reconnection
// attempt whether to go on, and hears of the reconnection;
// sAsyncExceptionListener hears of failures the realm reports outside any
// request. A session calls them one at a time, never while holding its own
// locks, so a listener may call the session's getters.
//
// Thread safety: called on the session's connection thread.
#ifndef VQ_SKELDER_SLISTENERS_H
#define VQ_SKELDER_SLISTENERS_H

namespace com::vontix::skelder::client {

class sSession;
class sBaseClientException;

class sReconnectHandler {
 public:
  virtual ~sReconnectHandler() = default;
  virtual void disconnected(sSession* session) = 0;
  // True to try once more after the reconnection interval.
  virtual bool tryAgain(sSession* session) = 0;
  virtual void reconnected(sSession* session) = 0;
};

class sAsyncExceptionListener {
 public:
  virtual ~sAsyncExceptionListener() = default;
  virtual void handleException(sBaseClientException* exception) = 0;
};

}  // namespace com::vontix::skelder::client

#endif
