package com.veloq.zavuvivivu.memstore.internal.resp;

/** An error reply as a value, as pipelines hand it back among the other replies. */
public final class RespError {
    public final String message;

    RespError(String message) {
        this.message = message;
    }

    @Override
    public String toString() {
        return message;
    }
}
