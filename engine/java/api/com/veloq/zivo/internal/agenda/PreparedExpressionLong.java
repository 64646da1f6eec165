package com.veloq.zivo.internal.agenda;

public final class PreparedExpressionLong extends PreparedExpressionParameter {
    public long value;

    public PreparedExpressionLong(int position, long value) {
        super(position);
        this.value = value;
    }
}
