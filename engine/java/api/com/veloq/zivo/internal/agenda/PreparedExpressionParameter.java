package com.veloq.zivo.internal.agenda;

/** The value of one "?" of a prepared template, at its position. */
public abstract class PreparedExpressionParameter {
    public int position;

    protected PreparedExpressionParameter(int position) {
        this.position = position;
    }
}
