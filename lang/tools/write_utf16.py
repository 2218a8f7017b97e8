#!/usr/bin/env python3
"""Writes a UTF-8 text file as UTF-16LE with a byte-order mark and CR LF line ends,
the form in which the private-profile functions keep non-ASCII text intact.

    write_utf16.py IN OUT
"""
import sys

with open(sys.argv[1], encoding="utf-8") as f:
    lines = f.read().splitlines()
data = "\ufeff".encode("utf-16-le") + "".join(l + "\r\n" for l in lines).encode("utf-16-le")
with open(sys.argv[2], "wb") as f:
    f.write(data)
