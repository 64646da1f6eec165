package com.veloq.zavuvivivu.memstore;

/** A stored row that cannot be read: a damaged or foreign value, never a huge allocation. */
public class RowFormatException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    public RowFormatException(String message) {
        super(message);
    }
}
