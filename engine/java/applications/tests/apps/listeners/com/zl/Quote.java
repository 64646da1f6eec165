package com.zl;

import com.veloq.zivo.Event;

public class Quote extends Event {
    public String sym;
    public long px;

    @Override
    public String toString() {
        return "Quote(" + sym + "," + px + ")";
    }
}
