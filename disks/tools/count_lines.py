#!/usr/bin/env python3
"""Count the 80-column lines a magazine text file converts to.

Conversion rules of the readers' loader: TAB advances to the next multiple
of 8 (at least one blank), LF completes the line, CR is ignored, every 80
characters complete a line, and the first Ctrl-Z (1Ah) ends the text.

Usage: count_lines.py FILE...   prints complete lines, bytes, long lines.
Limits: the article reader loads at most 794 complete lines, the showcase
reader at most 814.
"""
import sys


def convert(data: bytes):
    lines = 0
    column = 0
    ended = False
    for b in data:
        if b == 0x1A:
            ended = True
            break
        if b == 0x0D:
            continue
        if b == 0x0A:
            lines += 1
            column = 0
            continue
        if b == 0x09:
            column += 1
            while column % 8 and column < 80:
                column += 1
        else:
            column += 1
        if column >= 80:
            lines += 1
            column = 0
    return lines, column, ended


def main(paths):
    status = 0
    for path in paths:
        with open(path, "rb") as f:
            data = f.read()
        lines, column, ended = convert(data)
        raw = data.split(b"\n")
        longest = max(len(l.rstrip(b"\r\x1a").expandtabs(8)) for l in raw)
        problems = []
        if not data.endswith(b"\x1a"):
            problems.append("no Ctrl-Z at end")
        if b"\n" in data.replace(b"\r\n", b""):
            problems.append("bare LF")
        print(f"{path}: {lines} lines, {len(data)} bytes, longest {longest}"
              + (f", tail {column}" if column else "")
              + ("" if not problems else "  [" + "; ".join(problems) + "]"))
        if problems or not ended:
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
