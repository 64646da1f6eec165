package com.veloq.zivo;

/** The text of an embedded event expression an application listens with. */
public class EventExpression {
    public String expression;

    public EventExpression(String expression) {
        this.expression = expression;
    }
}
