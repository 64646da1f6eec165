package com.x;

import com.veloq.zivo.Application;

/** An application that asks for nothing: the archives that only test how their event types load share it. */
public class IdleApp extends Application {
    @Override
    public void onLoad() {}
}
