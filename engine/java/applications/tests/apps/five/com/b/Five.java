package com.b;

import com.veloq.zivo.Event;

/** An event of the five basic member kinds the benchmarks carry between ROZ and Java. */
public class Five extends Event {
    public String sym;
    public long qty;
    public double price;
    public boolean buy;
    public long seq;

    public Five() {}
}
