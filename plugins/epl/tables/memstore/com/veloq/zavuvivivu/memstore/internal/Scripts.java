package com.veloq.zavuvivivu.memstore.internal;

import com.veloq.zavuvivivu.memstore.internal.resp.Script;

/**
 * The scripts that change a table, each atomic on one bucket's slot. KEYS[1] is the bucket hash, KEYS[2] its
 * revision counter; ARGV[1] the row key, then the script's own arguments; the channel comes last. A write
 * stores the version byte and the new revision (8 bytes, big-endian) before the row's payload, and publishes
 * "<kind> <key>". The counter only grows, so no later row ever carries a revision read before.
 */
public final class Scripts {
    private static final String STAMP = "local function stamp(rev)\n"
            + "  local s = ''\n"
            + "  for i = 7, 0, -1 do s = s .. string.char(math.floor(rev / 2 ^ (8 * i)) % 256) end\n"
            + "  return '\\1' .. s\n"
            + "end\n";

    /** ARGV: key, expected revision (8 bytes), payload, channel. Answers the new revision, or -1. */
    public static final Script REPLACE = new Script(STAMP
            + "local old = redis.call('HGET', KEYS[1], ARGV[1])\n"
            + "if not old or string.sub(old, 2, 9) ~= ARGV[2] then return -1 end\n"
            + "local rev = redis.call('INCR', KEYS[2])\n"
            + "redis.call('HSET', KEYS[1], ARGV[1], stamp(rev) .. ARGV[3])\n"
            + "redis.call('PUBLISH', ARGV[4], 'updated ' .. ARGV[1])\n"
            + "return rev\n");

    /** ARGV: key, expected revision (8 bytes), channel. Answers 1 when removed, else 0. */
    public static final Script REMOVE_EXPECTED = new Script(
            "local old = redis.call('HGET', KEYS[1], ARGV[1])\n"
            + "if not old or string.sub(old, 2, 9) ~= ARGV[2] then return 0 end\n"
            + "redis.call('INCR', KEYS[2])\n"
            + "redis.call('HDEL', KEYS[1], ARGV[1])\n"
            + "redis.call('PUBLISH', ARGV[3], 'removed ' .. ARGV[1])\n"
            + "return 1\n");

    /** ARGV: key, payload, channel. Answers {new revision} when stored, {0, stored row} when present. */
    public static final Script PUT_IF_ABSENT = new Script(STAMP
            + "local old = redis.call('HGET', KEYS[1], ARGV[1])\n"
            + "if old then return {0, old} end\n"
            + "local rev = redis.call('INCR', KEYS[2])\n"
            + "redis.call('HSET', KEYS[1], ARGV[1], stamp(rev) .. ARGV[2])\n"
            + "redis.call('PUBLISH', ARGV[3], 'added ' .. ARGV[1])\n"
            + "return {rev}\n");

    /** ARGV: key, payload, channel. Answers the new revision. */
    public static final Script PUT = new Script(STAMP
            + "local kind = redis.call('HEXISTS', KEYS[1], ARGV[1]) == 1 and 'updated ' or 'added '\n"
            + "local rev = redis.call('INCR', KEYS[2])\n"
            + "redis.call('HSET', KEYS[1], ARGV[1], stamp(rev) .. ARGV[2])\n"
            + "redis.call('PUBLISH', ARGV[3], kind .. ARGV[1])\n"
            + "return rev\n");

    /** ARGV: key, channel. Answers the removed row, or nil. */
    public static final Script REMOVE = new Script(
            "local old = redis.call('HGET', KEYS[1], ARGV[1])\n"
            + "if not old then return false end\n"
            + "redis.call('INCR', KEYS[2])\n"
            + "redis.call('HDEL', KEYS[1], ARGV[1])\n"
            + "redis.call('PUBLISH', ARGV[2], 'removed ' .. ARGV[1])\n"
            + "return old\n");

    /** KEYS[1] the schema key; ARGV[1] the schema text. Answers the schema the table has from now on. */
    public static final Script SET_SCHEMA = new Script(
            "local stored = redis.call('GET', KEYS[1])\n"
            + "if stored then return stored end\n"
            + "redis.call('SET', KEYS[1], ARGV[1])\n"
            + "return ARGV[1]\n");

    private Scripts() {}
}
