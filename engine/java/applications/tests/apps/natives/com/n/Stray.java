package com.n;

import com.veloq.zivo.Event;

/** An event class of the archive that its manifest does not declare: the engine has no mapping for it. */
public class Stray extends Event {
    public long n;
}
