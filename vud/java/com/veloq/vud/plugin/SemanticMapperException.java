package com.veloq.vud.plugin;

/**
 * A failure of the semantic mapper, with the error code that the adapter's native side
 * reports for it (the numbers of the matching C interface).
 */
public class SemanticMapperException extends Exception {
    private static final long serialVersionUID = 1L;
    private final int errorCode;

    public SemanticMapperException(String message, int errorCode) {
        super(message);
        this.errorCode = errorCode;
    }

    public SemanticMapperException(String message, int errorCode, Throwable cause) {
        super(message, cause);
        this.errorCode = errorCode;
    }

    public int getErrorCode() {
        return errorCode;
    }
}
