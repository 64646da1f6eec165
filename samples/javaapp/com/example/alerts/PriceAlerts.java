package com.example.alerts;

import com.veloq.zivo.Application;
import com.veloq.zivo.Event;
import com.veloq.zivo.EventExpression;

/**
 * A Java application in the server: listens with an event expression, as a monitor does, and routes an alert for
 * every price above 100.00 for the server's monitors to see.
 */
public class PriceAlerts extends Application {
    @Override
    public void onLoad() {
        new EventExpression("all com.example.alerts.Price(cents > 10000):p").addMatchListener((expression, coassigned, events) -> {
            for (Event e : events) {
                if (e instanceof Price) {
                    Price price = (Price) e;
                    new Alert(price.sym, "above 100.00 at " + price.cents).route();
                }
            }
        });
    }
}
