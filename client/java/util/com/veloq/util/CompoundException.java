package com.veloq.util;

/** An exception that wraps another; its root cause is the innermost one. */
public class CompoundException extends Exception {
    private static final long serialVersionUID = 1L;

    public CompoundException(String message, Throwable cause) {
        super(message, cause);
    }

    /** The innermost cause, or this exception when it wraps none. */
    public Throwable getRootCause() {
        Throwable root = this;
        while (root.getCause() != null && root.getCause() != root) root = root.getCause();
        return root;
    }
}
