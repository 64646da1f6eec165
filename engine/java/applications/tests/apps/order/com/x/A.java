package com.x;

import com.veloq.zivo.Event;

public class A extends Event {
    public String s;
}
