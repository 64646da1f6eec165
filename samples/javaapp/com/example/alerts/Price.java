package com.example.alerts;

import com.veloq.zivo.Event;

/** The Java side of the ROZ event com.example.alerts.Price: public fields in the same order. */
public class Price extends Event {
    public String sym;
    public long cents;

    public Price() {}

    public Price(String sym, long cents) {
        this.sym = sym;
        this.cents = cents;
    }
}
