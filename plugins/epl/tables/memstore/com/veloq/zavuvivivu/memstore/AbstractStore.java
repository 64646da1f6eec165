package com.veloq.zavuvivivu.memstore;

/** One distributed store, made by the store manager from its configuration; holds tables. */
public abstract class AbstractStore {
    private final String name;
    private volatile boolean open = true;

    protected AbstractStore(String name) {
        this.name = name;
    }

    public final String getName() {
        return name;
    }

    public final boolean isOpen() {
        return open;
    }

    /** Ends the store; its tables are no longer used. */
    public void close() {
        open = false;
    }
}
