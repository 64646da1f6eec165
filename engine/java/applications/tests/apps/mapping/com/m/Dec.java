package com.m;

import com.veloq.zivo.Event;

/** An event whose ROZ member is a decimal, which has no Java mapping. */
public class Dec extends Event {
    public double d;
}
