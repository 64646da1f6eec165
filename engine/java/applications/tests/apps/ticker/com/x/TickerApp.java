package com.x;

import com.veloq.zivo.Application;
import com.veloq.zivo.Event;
import com.veloq.zivo.EventExpression;

/**
 * Alerts on "alerts" for every tick of "A", with the tick's symbol and price. A tick of "N" makes it route a tick
 * whose symbol is null, which the engine refuses by terminating the application.
 */
public class TickerApp extends Application {
    @Override
    public void onLoad() {
        new EventExpression("all com.x.Tick(sym = \"A\"):t").addMatchListener((expression, coassigned, events) -> {
            for (Event e : events) {
                if (e instanceof Tick) new Alert(((Tick) e).sym, ((Tick) e).price).emit("alerts");
            }
        });
        new EventExpression("all com.x.Tick(sym = \"N\"):t").addMatchListener((expression, coassigned, events) -> {
            for (Event e : events) {
                if (e instanceof Tick) new Tick(null, ((Tick) e).price).route();
            }
        });
    }
}
