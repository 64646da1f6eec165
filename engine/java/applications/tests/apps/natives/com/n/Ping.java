package com.n;

import com.veloq.zivo.Event;
import java.util.HashMap;
import java.util.Map;

public class Ping extends Event {
    public String tag;
    public long n;
    public Map<Long, String> notes = new HashMap<>();

    public Ping() {}

    public Ping(String tag, long n) {
        this.tag = tag;
        this.n = n;
    }
}
