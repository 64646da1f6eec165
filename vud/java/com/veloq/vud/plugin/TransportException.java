package com.veloq.vud.plugin;

/** A failure of a Java transport; its code is that of the matching C interface. */
public class TransportException extends PluginException {
    private static final long serialVersionUID = 1L;

    public TransportException(String message, int errorCode) {
        super(message, errorCode);
    }

    public TransportException(String message, int errorCode, Throwable cause) {
        super(message, errorCode, cause);
    }
}
