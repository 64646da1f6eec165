package com.m;

import com.veloq.zivo.Event;

/** A string and an integer: the plain event. */
public class Named extends Event {
    public String s;
    public long n;
}
