package com.veloq.zavuvivivu.memstore.internal;

/** A table created with a schema other than the one its store already holds for that name. */
public class TableSchemaMismatchException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    public TableSchemaMismatchException(String message) {
        super(message);
    }
}
