package com.veloq.epl.plugin;

/** An ROZ channel value: a named channel, or the channel of a context. */
public class Channel {
    public Context ctx;
    public String name;

    public Channel(String name) {
        this.name = name;
    }

    public Channel(Context ctx) {
        this.ctx = ctx;
    }

    public Context getContext() {
        return ctx;
    }

    public String getName() {
        return name;
    }

    @Override
    public String toString() {
        return ctx != null ? ctx.toString() : name;
    }
}
