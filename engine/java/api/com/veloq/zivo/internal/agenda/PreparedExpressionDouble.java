package com.veloq.zivo.internal.agenda;

public final class PreparedExpressionDouble extends PreparedExpressionParameter {
    public double value;

    public PreparedExpressionDouble(int position, double value) {
        super(position);
        this.value = value;
    }
}
