package com.za;

import com.veloq.zivo.Event;

/** An event class the archive declares no event type for. */
public class Stray extends Event {
    public Stray() {}
}
