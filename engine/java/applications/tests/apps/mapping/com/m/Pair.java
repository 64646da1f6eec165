package com.m;

import com.veloq.zivo.Event;

/** Two sequences, which may be one and the same array. */
public class Pair extends Event {
    public long[] a;
    public long[] b;
}
