package com.veloq.zivo;

/** A rectangle of two corners, the value of a location field. */
public final class Location {
    public double x1;
    public double y1;
    public double x2;
    public double y2;

    public Location() {}
}
