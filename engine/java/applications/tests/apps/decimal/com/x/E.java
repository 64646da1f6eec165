package com.x;

import com.veloq.zivo.Event;

/** Its ROZ type has a decimal member, a kind no Java mapping exists for. */
public class E extends Event {
    public java.math.BigDecimal d;
}
