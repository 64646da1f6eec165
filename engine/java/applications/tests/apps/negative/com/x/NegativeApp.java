package com.x;

import com.veloq.zivo.Application;
import com.veloq.zivo.PreparedEventExpression;
import com.veloq.zivo.PreparedEventExpressionTemplate;

/**
 * Listens through a prepared expression whose only parameter it sets at position -1, which the engine refuses
 * by terminating the application. Its archive carries the ticker's event classes and definitions.
 */
public class NegativeApp extends Application {
    @Override
    public void onLoad() {
        PreparedEventExpression bySymbol =
                new PreparedEventExpressionTemplate("all com.x.Tick(sym = ?):t").getInstance();
        bySymbol.setString(-1, "A");
        bySymbol.addMatchListener((expression, coassigned, events) -> {});
    }
}
