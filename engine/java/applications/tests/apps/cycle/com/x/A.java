package com.x;

import com.veloq.zivo.Event;

/** Contains a B, which contains an A: no order defines both. */
public class A extends Event {
    public B b;
}
