package com.veloq.vud.plugin;

/** A failure of a Java codec; its code is that of the matching C interface. */
public class CodecException extends PluginException {
    private static final long serialVersionUID = 1L;

    public CodecException(String message, int errorCode) {
        super(message, errorCode);
    }

    public CodecException(String message, int errorCode, Throwable cause) {
        super(message, errorCode, cause);
    }
}
