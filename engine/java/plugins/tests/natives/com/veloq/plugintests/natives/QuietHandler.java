package com.veloq.plugintests.natives;

import com.veloq.epl.plugin.annotation.NoBlock;

/** A handler whose whole class never blocks. */
@NoBlock
public class QuietHandler extends RecordingHandler {}
