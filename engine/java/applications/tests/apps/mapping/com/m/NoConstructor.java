package com.m;

import com.veloq.zivo.Event;

/** An event class the engine cannot make: it has no constructor without arguments. */
public class NoConstructor extends Event {
    public long n;

    public NoConstructor(long n) {
        this.n = n;
    }
}
