package com.x;

import com.veloq.zivo.Event;

/** Declares int for the ROZ integer member, whose Java field must be a long. */
public class E extends Event {
    public int n;
}
