package com.veloq.vud.plugin;

/**
 * A failure of a Java plug-in, with the error code that the adapter's native
 * side reports for it (the numbers of the matching C interface). The
 * transport, codec and semantic-mapper exceptions are its kinds.
 */
public class PluginException extends Exception {
    private static final long serialVersionUID = 1L;
    private final int errorCode;

    public PluginException(String message, int errorCode) {
        super(message);
        this.errorCode = errorCode;
    }

    public PluginException(String message, int errorCode, Throwable cause) {
        super(message, cause);
        this.errorCode = errorCode;
    }

    public int getErrorCode() {
        return errorCode;
    }
}
