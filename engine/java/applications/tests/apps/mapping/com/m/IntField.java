package com.m;

import com.veloq.zivo.Event;

/** An ROZ integer held in a Java int: not the long the mapping looks for. */
public class IntField extends Event {
    public int n;
}
