#!/usr/bin/env python3
"""Copies a UTF-8 resource script, writing every non-ASCII character of its L"..."
strings as a \\xNNNN escape (windres reads wide strings byte by byte, so raw UTF-8
would be garbled). Non-ASCII text outside a wide string is refused.

    escape_rc.py IN OUT
"""
import re
import sys

WIDE = re.compile(r'L"((?:[^"\\\n]|\\.)*)"')
HEX = set("0123456789abcdefABCDEF")


def escape_body(body):
    out = []
    prev_escaped = False
    for ch in body:
        # a hex digit right after an escape would be read as part of it
        if ord(ch) > 0x7F or (prev_escaped and ch in HEX):
            if ord(ch) > 0xFFFF:
                raise ValueError("character outside the BMP: %r" % ch)
            out.append("\\x%04x" % ord(ch))
            prev_escaped = True
        else:
            out.append(ch)
            prev_escaped = False
    return "".join(out)


def main():
    src, dst = sys.argv[1], sys.argv[2]
    with open(src, encoding="utf-8") as f:
        text = f.read()
    result = WIDE.sub(lambda m: 'L"' + escape_body(m.group(1)) + '"', text)
    for n, line in enumerate(result.splitlines(), 1):
        if any(ord(c) > 0x7F for c in line):
            sys.exit("%s:%d: non-ASCII text outside an L\"...\" string" % (src, n))
    data = result.encode("ascii")
    try:
        with open(dst, "rb") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    with open(dst, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
