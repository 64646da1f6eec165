package com.example.alerts;

import com.veloq.zivo.Event;

/** The Java side of the ROZ event com.example.alerts.Alert. */
public class Alert extends Event {
    public String sym;
    public String text;

    public Alert() {}

    public Alert(String sym, String text) {
        this.sym = sym;
        this.text = text;
    }
}
