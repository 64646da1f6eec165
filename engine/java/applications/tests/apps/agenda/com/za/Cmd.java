package com.za;

import com.veloq.zivo.Event;

public class Cmd extends Event {
    public String op;

    public Cmd() {}
}
