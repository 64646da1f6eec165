package com.za;

import com.veloq.zivo.Event;

public class Out extends Event {
    public String text;
    public long n;

    public Out() {}

    public Out(String text, long n) {
        this.text = text;
        this.n = n;
    }
}
