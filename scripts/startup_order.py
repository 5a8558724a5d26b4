#!/usr/bin/env python3
"""Writes host/app/startup_order.txt: the functions of the readers that a run in
the terminal executes, in the order they are first met, for the linker to
lay out side by side (lld's --symbol-ordering-file). The code a run uses
then sits on a few pages instead of being scattered over the whole program,
and fewer of the program's pages become resident.

Each reader runs under valgrind's callgrind in an 80x25 and a 200x60
pseudo-terminal: its title, the front matter, a walk into an article and
through it. Then once more under valgrind's lackey at 80x25, for the data
the walk reads (tables, vtables, the content of the menus): the data
symbols follow the functions, so that the read-only data a run reads sits
together too. Usage: scripts/startup_order.py [BUILD_DIR] (default build/).
"""
import fcntl
import subprocess
import threading
import bisect
import os
import pty
import re
import select
import shutil
import struct
import sys
import tempfile
import termios
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIZES = [(25, 80), (60, 200)]
F2, F6 = b"\x1bOQ", b"\x1b[17~"
# Title and front matter, then to an article and through it (the article
# reader: F6 Languages, F6 FORTRAN, F2 the listing); the showcase reader's
# menu and an article of it.
WALKS = {
    "article_reader": ([b" "] * 4 + [F6, F6, F2] + [b"+"] * 12 + [b"-"] * 3 + [b"\x1b"] * 3,
                       os.path.join(ROOT, "disks", "article")),
    "showcase_reader": ([b" "] * 4 + [b"\x1bOP"] + [b"\x1b[6~"] * 6 + [b"\x1b"] * 3,
                        None),
}


def drain(fd, seconds):
    end = time.time() + seconds
    while time.time() < end:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                if not os.read(fd, 65536):
                    return
            except OSError:
                return


def walk(pid, fd, keys, size, first, each):
    """Takes the reader `pid` on the pseudo-terminal `fd` through `keys`:
    `first` seconds for its start, `each` for each key; then ends it."""
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", size[0], size[1], 0, 0))
    drain(fd, first)
    for key in keys:
        os.write(fd, key)
        drain(fd, each)
    os.kill(pid, 15)
    drain(fd, 10)
    os.waitpid(pid, 0)
    os.close(fd)


def profile(argv, keys, size, out):
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm-256color"
        os.execvp("valgrind", ["valgrind", "--tool=callgrind", "--demangle=no",
                               "--callgrind-out-file=" + out] + argv)
    walk(pid, fd, keys, size, 6, 0.6)


# Where valgrind loads a position-independent program on x86-64.
VALGRIND_PIE_BASE = 0x108000
DATA_SECTIONS = (".rodata", ".data.rel.ro", ".data", ".bss")


def data_symbols(argv, keys, size):
    """The data symbols of argv[0] the walk reads or writes, by address."""
    binary = argv[0]
    sections = []
    for line in subprocess.run(["readelf", "-SW", binary], capture_output=True,
                               text=True).stdout.splitlines():
        m = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)", line)
        if m and m.group(1) in DATA_SECTIONS:
            sections.append((int(m.group(2), 16), int(m.group(3), 16)))
    if not sections:
        return []
    low = VALGRIND_PIE_BASE + min(a for a, _ in sections)
    high = VALGRIND_PIE_BASE + max(a + n for a, n in sections)
    lines = set()
    read_end, write_end = os.pipe()
    os.set_inheritable(write_end, True)
    pid, fd = pty.fork()
    if pid == 0:
        os.close(read_end)
        os.environ["TERM"] = "xterm-256color"
        os.execvp("valgrind", ["valgrind", "--tool=lackey", "--trace-mem=yes",
                               "--log-fd=%d" % write_end] + argv)
    os.close(write_end)

    def collect():
        with os.fdopen(read_end, "r", errors="replace", buffering=1 << 20) as trace:
            for record in trace:
                # " L addr,size", " S ...", " M ...": data reads and writes.
                if len(record) > 4 and record[0] == " " and record[1] in "LSM":
                    address = int(record[3:record.index(",")], 16)
                    if low <= address < high:
                        lines.add(address - VALGRIND_PIE_BASE)

    reader = threading.Thread(target=collect)
    reader.start()
    walk(pid, fd, keys, size, 10, 1.5)
    reader.join()
    touched = sorted(lines)
    names = []
    for line in subprocess.run(["nm", "-n", "-S", "--defined-only", binary],
                               capture_output=True, text=True).stdout.splitlines():
        parts = line.split()
        if len(parts) != 4 or parts[2] not in "rRdDbB":
            continue
        start, length = int(parts[0], 16), int(parts[1], 16)
        i = bisect.bisect_left(touched, start)
        if i < len(touched) and touched[i] < start + length:
            names.append(parts[3])
    return names


def functions(path, program, seen, order):
    """The functions of `program` in a callgrind profile, first met first."""
    objects, names = {}, {}
    current = called = None
    for line in open(path, errors="replace"):
        line = line.rstrip("\n")
        m = re.match(r"^(c?ob)=\((\d+)\)(?: (.*))?$", line)
        if m:
            if m.group(3):
                objects[m.group(2)] = m.group(3)
            if m.group(1) == "ob":
                current = called = objects[m.group(2)]
            else:
                called = objects[m.group(2)]
            continue
        m = re.match(r"^(c?fn)=\((\d+)\)(?: (.*))?$", line)
        if not m:
            continue
        if m.group(3):
            names[m.group(2)] = m.group(3)
        name = names[m.group(2)]
        where = current if m.group(1) == "fn" else called
        if m.group(1) == "fn":
            called = current
        # Names only: not an address where no symbol was known, nor "(below main)".
        if name.startswith(("0x", "(")):
            continue
        if where and os.path.basename(where) == program and name not in seen:
            seen.add(name)
            order.append(name)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    if not shutil.which("valgrind"):
        sys.exit("startup_order.py: valgrind is needed (Debian's package valgrind)")
    # Run at every start and end but not seen by callgrind as the program's:
    # the unwinder's registration of the program's frames (crtbegin's).
    order = ["__register_frame_info", "__deregister_frame_info"]
    seen = set(order)
    with tempfile.TemporaryDirectory() as scratch:
        for program, (keys, disk) in WALKS.items():
            binary = os.path.join(build, program, program)
            disk = disk or os.path.join(build, "disks", "showcase")
            for size in SIZES:
                out = os.path.join(scratch, f"{program}-{size[1]}.out")
                profile([binary, "--drive=C:" + disk], keys, size, out)
                functions(out, program, seen, order)
        count = len(order)
        for program, (keys, disk) in WALKS.items():
            binary = os.path.join(build, program, program)
            disk = disk or os.path.join(build, "disks", "showcase")
            for name in data_symbols([binary, "--drive=C:" + disk], keys, SIZES[0]):
                if name not in seen:
                    seen.add(name)
                    order.append(name)
    target = os.path.join(ROOT, "host", "app", "startup_order.txt")
    with open(target, "w") as f:
        f.write("".join(name + "\n" for name in order))
    print(f"{target}: {count} functions, {len(order) - count} data symbols")


if __name__ == "__main__":
    main()
