package com.veloq.plugintests.natives;

/** A handler whose handleEvent is its superclass's. */
public class InheritingHandler extends RecordingHandler {}
