package com.veloq.zavuvivivu.memstore.internal.resp;

/**
 * A failed exchange with a Redis server: an error reply, a lost or refused connection, a time-out, or a reply
 * that breaks the protocol or the size limit. Its text never holds a command's arguments or the password.
 */
public class RespException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    public RespException(String message) {
        super(message);
    }

    public RespException(String message, Throwable cause) {
        super(message, cause);
    }
}
