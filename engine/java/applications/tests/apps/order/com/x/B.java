package com.x;

import com.veloq.zivo.Event;

/** Contains an A, so its definition is compiled after A's although the manifest lists it first. */
public class B extends Event {
    public A first;
    public long n;
}
