package com.zl;

import com.veloq.zivo.Event;

public class Pair extends Event {
    public long[] a;
    public long[] b;
}
