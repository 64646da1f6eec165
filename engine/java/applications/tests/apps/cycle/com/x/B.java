package com.x;

import com.veloq.zivo.Event;

public class B extends Event {
    public A a;
}
