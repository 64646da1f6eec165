package com.zl;

import com.veloq.zivo.Event;

public class Other extends Event {
    public long n;

    @Override
    public String toString() {
        return "Other(" + n + ")";
    }
}
