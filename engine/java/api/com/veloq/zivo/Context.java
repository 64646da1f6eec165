package com.veloq.zivo;

/** A reference to an engine context, as the engine hands it to Java. */
public final class Context {
    public long ctxId;
    public String name;
    public boolean receivesInput;

    public Context() {}
}
