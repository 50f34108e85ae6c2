#!/usr/bin/python3
"""Writes the seed corpus of each fuzz target into fuzz/corpus/<target>/.

Each seed is a small input in its target's layout: plain text, a squelched
page, markup, invalid UTF-8, NUL, a full 1024-byte line, capcodes and IPv6.
Run it after changing a target's input layout; the files are committed.
"""
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent
LINE = bytes((0x41 + i % 26) for i in range(1024))
MARKUP = b'<b>BOLD</b> <a href="http://x">x</a> &amp; \'q\''
INVALID = b'\xff\xfe\xc0\xaf \xe2\x82 \xed\xa0\x80 \xf4\x90\x80\x80 OK'
NUL = b'HEL\x00LO\x00'
CONTROL = b'LINE1\nLINE2\r\tTAB\x1b[31mRED\x7f'
UTF8 = 'ЗДРАВСТВУЙ 你好 😀 €'.encode()
# The seeds of the targets that take the text alone.
TEXT = {
    'plain': b'HELLO',
    'markup': MARKUP,
    'invalid_utf8': INVALID,
    'nul': NUL,
    'control': CONTROL,
    'utf8': UTF8,
    'line_1024': LINE,
    'separators': 'A\u2028B\u2029C\u0085D'.encode(),
}


def squelch(enabled, secret):
    """The settings byte and secret of filter_incoming and incoming_page."""
    return bytes([(1 if enabled else 0) | len(secret) << 1]) + secret


def page(enabled, secret, sender_kind, sender, *datagrams):
    """incoming_page: settings, secret, sender, count, then the datagrams,
    each but the last behind its two-byte little-endian length."""
    head = bytes([(1 if enabled else 0) | len(secret) << 1 | sender_kind << 6]) + secret
    head += sender + bytes([len(datagrams) - 1])
    body = b''
    for d in datagrams[:-1]:
        body += struct.pack('<H', len(d)) + d
    return head + body + datagrams[-1]


SEEDS = {
    'filter_incoming': {
        'plain': squelch(False, b'') + b'HELLO',
        'secret_message': squelch(True, b'SECRET') + b'SECRET::HELLO',
        'secret_wrong_case': squelch(True, b'SECRET') + b'secret::HELLO',
        'secret_only': squelch(True, b'SECRET') + b'SECRET::',
        'two_separators_off': squelch(False, b'') + b'A::B::C',
        'markup': squelch(False, b'') + MARKUP,
        'invalid_utf8': squelch(True, b'') + INVALID,
        'nul': squelch(True, b'K\x00') + b'K\x00::' + NUL,
        'line_1024': squelch(False, b'') + LINE,
    },
    'resolve_target': {
        'capcode': b'(323) 223-5786',
        'digits': b'3232235786',
        'ipv4': b'192.168.1.10',
        'ipv6_loopback': b'::1',
        'ipv6_mapped': b'::ffff:192.168.1.10',
        'ipv6_link_local': b'fe80::1:2:3:4',
        'too_many_digits': b'99999999999',
        'leading_zeros': b'0000000000000000000000042',
        'no_digits': b'PAGER',
        'fullwidth_digits': '３２３'.encode(),
        'invalid_utf8_digits': b'\xc3(3\xe2\x82\x31)',
        'nul': b'12\x0034',
    },
    'notification_text': {**TEXT, 'secret_message': b'SECRET::HELLO'},
    'display_text': TEXT,
    'incoming_page': {
        'plain': page(False, b'', 0, bytes([192, 168, 1, 10]), b'HELLO'),
        'three_copies': page(True, b'SECRET', 0, bytes([10, 0, 0, 7]),
                             b'SECRET::HELLO', b'SECRET::HELLO', b'SECRET::HELLO'),
        'dropped': page(True, b'SECRET', 0, bytes([10, 0, 0, 7]), b'OTHER::HELLO'),
        'ipv6_sender': page(False, b'', 1, bytes(range(0xf0, 0x100)), b'V6'),
        'mapped_sender': page(False, b'', 1, bytes(10) + b'\xff\xff' + bytes([10, 1, 2, 3]),
                              b'MAPPED'),
        'loopback_sender': page(False, b'', 2, b'', b'LOOP'),
        'text_sender': page(False, b'', 3, bytes([7]) + b'1.2.3.4', b'TEXT'),
        'markup': page(False, b'', 0, bytes([1, 2, 3, 4]), MARKUP),
        'invalid_utf8': page(True, b'', 0, bytes([1, 2, 3, 4]), INVALID),
        'nul': page(False, b'', 0, bytes([1, 2, 3, 4]), NUL, b'A::' + NUL),
        'empty': page(False, b'', 0, bytes([1, 2, 3, 4]), b''),
        'line_1024': page(False, b'', 0, bytes([1, 2, 3, 4]), LINE),
    },
}

for target, seeds in SEEDS.items():
    folder = HERE / 'corpus' / target
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.iterdir():
        old.unlink()
    for name, data in seeds.items():
        (folder / name).write_bytes(data)
