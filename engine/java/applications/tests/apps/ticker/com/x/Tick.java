package com.x;

import com.veloq.zivo.Event;

public class Tick extends Event {
    public String sym;
    public long price;

    public Tick() {}

    public Tick(String sym, long price) {
        this.sym = sym;
        this.price = price;
    }
}
