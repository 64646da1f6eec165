package com.veloq.zavuvivivu.memstore.internal;

/** A store or table asked for while the engine closes its distributed stores (after preCloseStore). */
public class AbortDueToShutdownException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    public AbortDueToShutdownException(String message) {
        super(message);
    }
}
