package com.x;

import com.veloq.zivo.Event;

public class Alert extends Event {
    public String sym;
    public long price;

    public Alert() {}

    public Alert(String sym, long price) {
        this.sym = sym;
        this.price = price;
    }
}
