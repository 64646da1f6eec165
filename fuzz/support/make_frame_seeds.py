#!/usr/bin/env python3
"""Writes the seed corpora of the two wire-frame targets (request_frames and
message_frames) in the connection formats: request, response, exception and
switch frames with every kind of serialised value, and message frames of
events, injection fragments, deletions and the close notice. Run from the
fuzz/ folder; the files it writes are committed."""
import os
import struct


def u8(v): return struct.pack('>B', v)
def u16(v): return struct.pack('>H', v)
def u32(v): return struct.pack('>I', v)
def u64(v): return struct.pack('>Q', v)


def lstr(text, width):
    if text is None:
        return b'\xff' * width
    data = text.encode()
    return {1: u8, 2: u16, 4: u32}[width](len(data)) + data + b'\0'


def value(kind, v):
    """One value with its type byte."""
    if kind == 'bool': return u8(0) + u8(1 if v else 0)
    if kind == 'i32': return u8(1) + u32(v)
    if kind == 'i64': return u8(2) + u64(v)
    if kind == 'short': return u8(3) + lstr(v, 1)
    if kind == 'string': return u8(4) + lstr(v, 4)
    if kind == 'optional': return u8(5) + lstr(v[0], 1) + value(*v[1])
    if kind == 'float': return u8(6) + struct.pack('>d', v)
    if kind == 'list':  # (element type, [raw payloads without type byte])
        return u8(7) + u8(v[0]) + u32(len(v[1])) + b''.join(v[1])
    if kind == 'struct': return u8(8) + u32(len(v)) + b''.join(value(*e) for e in v)
    if kind == 'bytes': return u8(9) + u32(len(v)) + v
    raise ValueError(kind)


def values(*vs): return u32(len(vs)) + b''.join(value(*v) for v in vs)


def frame(body): return u32(len(body)) + body


def request(rid, name, vals): return frame(u16(0) + u64(rid) + lstr(name, 2) + vals)
def response(rid, vals): return frame(u16(1) + u64(rid) + vals)
def exception(rid, message, vals): return frame(u16(2) + u64(rid) + lstr(message, 2) + vals)


SWITCH = frame(u16(3) + u64(0))

EVERY_VALUE = values(('bool', True), ('i32', 5), ('i64', 1 << 40), ('short', 'abc'), ('string', 'hello'),
                     ('float', 1.5), ('list', (1, [u32(1), u32(2)])), ('struct', [('bool', False), ('short', 'x')]),
                     ('optional', ('name', ('i32', 7))), ('bytes', b'\x00\x01\x02'), ('short', None))


def event(text, channel, time=0.0, extra=0, extra_text=None):
    body = u32(len(text)) + text.encode() + b'\0' + u32(len(channel)) + channel.encode() + b'\0'
    body += u8(0) + struct.pack('>d', time) + u32(extra)
    if extra_text is not None:
        body += u32(len(extra_text)) + extra_text.encode() + b'\0'
    return body


def message(flag, mtype, seq, body): return frame(u8(flag) + u8(mtype) + u64(seq) + body)


def fragment(inject_id, seq, last, data, filename=None):
    body = u64(inject_id) + u64(seq) + u8(1 if last else 0) + u32(len(data)) + data
    if filename is not None:
        body += u32(len(filename)) + filename.encode() + b'\0'
    return body


def text_body(text): return u32(len(text)) + text.encode() + b'\0'


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as out:
        out.write(data)


requests = 'request_frames/corpus'
write(requests, 'every_value', request(1, 'ping', EVERY_VALUE))
write(requests, 'response', response(2, values(('string', 'ok'))))
write(requests, 'exception', exception(3, 'failed', values(('i32', 1))))
write(requests, 'switch', request(4, 'close', values()) + SWITCH)
write(requests, 'nested', request(5, 'x', values(('struct', [('struct', [('list', (4, [lstr('a', 4)]))])]))))
write(requests, 'many', b''.join(request(i, 'r%d' % i, values(('i64', i))) for i in range(6, 12)))

MAGIC = b'VeloqMessageConnection1 '
messages = 'message_frames/corpus'
connect = request(1, 'getComponentIDs', values()) + SWITCH
write(messages, 'events', MAGIC + connect + message(0, 0, 1, event('E(1)', 'chan')) +
      message(0, 0, 2, event('E(2)', '', 1.5, 3, 'extra')) + message(1, 0, 3, event('E(3)', 'hidden.chan')))
write(messages, 'inject', MAGIC + connect + message(0, 1, 1, fragment(9, 0, False, b'monitor M {')) +
      message(1, 1, 2, fragment(9, 1, True, b'}', 'm.mon')))
write(messages, 'deletions', MAGIC + connect + message(0, 3, 1, text_body('M')) + message(0, 4, 2, text_body('E')) +
      message(1, 5, 3, b'') + message(0, 7, 4, b''))
write(messages, 'keepalive_gap', MAGIC + connect + u32(0) + message(0, 0, 5, event('E()', 'c')) +
      message(0, 0, 9, event('E()', 'c')) + message(0, 6, 10, fragment(1, 0, True, b'PK')))
write(messages, 'connect_sender', MAGIC + request(1, 'connectSender', values(
    ('i64', 1), ('i64', 2), ('bool', True), ('short', '127.0.0.1'), ('i32', 1), ('list', (4, [lstr('c', 4)])),
    ('i64', 3), ('i64', 4), ('bool', False), ('i32', 0))) + SWITCH + message(1, 0, 1, event('E()', 'c')))
