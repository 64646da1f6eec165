package com.n;

import com.veloq.zivo.Event;

public class Ping extends Event {
    public String tag;
    public long n;

    public Ping() {}

    public Ping(String tag, long n) {
        this.tag = tag;
        this.n = n;
    }
}
