package com.veloq.vud.plugin;

/** A failure of the semantic mapper; its code is that of the matching C interface. */
public class SemanticMapperException extends PluginException {
    private static final long serialVersionUID = 1L;

    public SemanticMapperException(String message, int errorCode) {
        super(message, errorCode);
    }

    public SemanticMapperException(String message, int errorCode, Throwable cause) {
        super(message, errorCode, cause);
    }
}
