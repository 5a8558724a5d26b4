#!/usr/bin/env python3
"""Fails when a file includes a header of a layer it may not use.

    scripts/check_layers.py [ROOT]

Every C++ file below ROOT belongs to the layer of its folder (a folder is
a CMake target, or a few); a quoted include names a file by its path from
ROOT, and so its layer. The table below says which layers each layer may
include: the layers its targets link. A file in a folder the table does
not know is an error too, so that a new target gets its row. Tests, fuzz
targets and test helpers may also use the machine, its drives and its test
rig (and a host folder's tests the other host folders); benchmarks may use
anything.
"""
import pathlib
import re
import sys

ENGINE = ["console", "panels", "articles"]
PROGRAMS = ["article_reader", "showcase_reader"]
# The host's folders that each front end or the main may be built from.
HOST = [
    "host/common",
    "host/headless",
    "host/pixels",
    "host/terminal",
    "host/window",
    "host/sound",
    "host/demo_runner",
    "host/tools",
    "host/app",
    "host/web",
]
# The machine's folders under the platform interface.
MACHINE = [
    "machine",
    "machine/fat",
    "machine/archive",
    "machine/drives",
    "machine/cpu",
    "machine/child",
    "machine/testing",
]
PLATFORM = "machine/platform"

# Layer of the including file -> layers it may include (its own always).
ALLOWED = {
    # The platform interface: what the engine sees of the PC and DOS, what
    # a front end (host_console.h) and a drive (drive.h) give the machine.
    PLATFORM: set(),
    # The simulated PC: firmware, ports, DOS files, memory and exec.
    "machine": {PLATFORM},
    "machine/fat": {PLATFORM},
    "machine/archive": {PLATFORM, "machine/fat"},
    # The drive factory: a path opens as a folder, image or archive.
    "machine/drives": {PLATFORM, "machine/fat", "machine/archive"},
    "machine/cpu": {PLATFORM},
    "machine/child": {PLATFORM, "machine", "machine/fat", "machine/drives", "machine/cpu"},
    # A machine over scratch drives, and a stand-in for demo runs.
    "machine/testing": {PLATFORM, "machine", "machine/fat", "machine/archive", "machine/drives"},
    "console": {PLATFORM},
    "panels": {PLATFORM, "console"},
    "articles": {PLATFORM, "console", "panels"},
    # Profiles of the engine's own for its tests: the engine, no program.
    "engine_testing": {PLATFORM, "console", "panels", "articles"},
    "article_reader": {PLATFORM, "console", "panels", "articles"},
    "showcase_reader": {PLATFORM, "console", "panels", "articles"},
    # What every front end shares (its messages escape as the machine's
    # service log does: machine/control_bytes.h).
    "host/common": {PLATFORM, "machine"},
    "host/headless": {PLATFORM, "host/common"},
    "host/pixels": {PLATFORM, "host/common"},
    "host/terminal": {PLATFORM, "host/common"},
    "host/window": {PLATFORM, "host/common", "host/pixels"},
    "host/sound": {PLATFORM, "machine"},
    "host/demo_runner": {PLATFORM, "machine", "machine/drives", "host/common"},
    # The file modes (--list, --cat, --export) and the file the viewer shows:
    # the drives and the loader's conversion, no front end.
    "host/tools": {PLATFORM, *ENGINE, *MACHINE, "host/common"} - {"machine/testing"},
    # The common main: every front end, the machine and its demo runners
    # (with the stand-in of --demo-runner=simulated, from machine/testing).
    "host/app": {PLATFORM, *MACHINE, *ENGINE, *HOST} - {"host/web"},
    # The web page: its own front end and main, over the page's parts of
    # the host (no terminal, window, sound device or PNG files).
    "host/web": {
        PLATFORM,
        *MACHINE,
        *ENGINE,
        "host/common",
        "host/pixels",
        "host/tools",
        "host/app",
    } - {"machine/testing"},
    # A program's entries: the program on the command line's main and on
    # the web page's.
    "article_reader/main": {PLATFORM, "article_reader", "host/app", "host/web"},
    "showcase_reader/main": {PLATFORM, "showcase_reader", "host/app", "host/web"},
}
# What tests and fuzz targets of a layer may use besides their layer's own.
TEST_EXTRAS = {PLATFORM, *MACHINE}
ENGINE_TEST_EXTRAS = {"engine_testing"}

SOURCE_SUFFIXES = {".cpp", ".h", ".hpp", ".cc"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SKIPPED = {"build", "node_modules", ".git"}
# Top folders that hold no layer (benchmarks, scripts, sample disks,
# packaging, documentation).
NO_LAYER = {"bench", "scripts", "disks", "packaging", "docs"}


class UnknownFolder(Exception):
    pass


def layer_of_path(path: str) -> str | None:
    """The layer of a file named by its path from the root; None when the
    file belongs to no layer (benchmarks, scripts, disks). A file of the
    machine or the host in a folder the table lacks raises UnknownFolder."""
    parts = path.split("/")
    top = parts[0]
    if path.startswith(PLATFORM + "/"):
        return PLATFORM
    if path.startswith("articles/testing/"):
        return "engine_testing"
    # The program's entries on the host: the command line's main and the
    # web page's.
    if top in PROGRAMS and path in (f"{top}/main.cpp", f"{top}/web_program.cpp"):
        return f"{top}/main"
    if top in ENGINE or top in PROGRAMS:
        return top
    if top == "machine":
        if len(parts) == 2:
            return "machine"
        if parts[1] in ("tests", "fuzz"):
            return "machine"
        folder = f"machine/{parts[1]}"
        if folder in MACHINE:
            return folder
        raise UnknownFolder(folder)
    if top == "host":
        folder = "/".join(parts[:2])
        if len(parts) > 2 and folder in HOST:
            return folder
        raise UnknownFolder(folder if len(parts) > 2 else "host")
    return None


def is_test_code(path: str) -> bool:
    parts = path.split("/")
    return any(p in ("tests", "fuzz", "testing") for p in parts[1:-1])


def check(root: pathlib.Path) -> list[str]:
    problems = []
    for file in sorted(root.rglob("*")):
        rel = file.relative_to(root)
        if file.suffix not in SOURCE_SUFFIXES or any(
            part in SKIPPED or part.startswith("build") for part in rel.parts
        ):
            continue
        path = rel.as_posix()
        if path.split("/", 1)[0] in NO_LAYER:
            continue
        try:
            layer = layer_of_path(path)
        except UnknownFolder as e:
            problems.append(f"{path}: in {e}, a folder of no layer (add it to the table)")
            continue
        if layer is None:
            continue
        allowed = set(ALLOWED[layer]) | {layer}
        if is_test_code(path):
            allowed |= TEST_EXTRAS
            if layer in ENGINE or layer in PROGRAMS:
                allowed |= ENGINE_TEST_EXTRAS
            if layer in HOST:
                allowed |= set(HOST)
        for number, line in enumerate(file.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = m.group(1)
            if "/" not in target:
                continue  # a header beside the file
            try:
                wanted = layer_of_path(target)
            except UnknownFolder as e:
                problems.append(f"{path}:{number}: includes {target}, in {e}, a folder of no layer")
                continue
            if wanted is None or wanted in allowed:
                continue
            problems.append(
                f"{path}:{number}: includes {target} ({wanted}), which layer {layer} may not use"
            )
    return problems


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) against the layers", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
