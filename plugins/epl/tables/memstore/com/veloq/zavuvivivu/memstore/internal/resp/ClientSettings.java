package com.veloq.zavuvivivu.memstore.internal.resp;

/**
 * How the client reaches servers: the connect and read time-out, the largest reply accepted, TLS (with the
 * host name verified against the server's certificate) and the password for AUTH (null for none). The password
 * is never shown: this class has no text form of its own.
 */
public final class ClientSettings {
    final int timeoutMillis;
    final int maxReplyBytes;
    final boolean tls;
    final byte[] password;

    public ClientSettings(int timeoutMillis, int maxReplyBytes, boolean tls, byte[] password) {
        this.timeoutMillis = timeoutMillis;
        this.maxReplyBytes = maxReplyBytes;
        this.tls = tls;
        this.password = password == null ? null : password.clone();
    }
}
