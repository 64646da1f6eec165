package com.veloq.exceptions;

/**
 * A configuration that cannot be used as it stands. The engine registers this class when Java starts, so that
 * native callers receive it as the engine's own configuration error.
 */
public class InvalidConfigurationException extends Exception {
    private static final long serialVersionUID = 1L;

    public InvalidConfigurationException(String message) {
        super(message);
    }

    public InvalidConfigurationException(String message, Throwable cause) {
        super(message, cause);
    }
}
