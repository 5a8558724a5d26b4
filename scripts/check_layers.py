#!/usr/bin/env python3
"""Fails when a file includes a header of a layer above its own.

    scripts/check_layers.py [ROOT]

Every C++ file below ROOT belongs to the layer of its folder; a quoted
include names a file by its path from ROOT, and so its layer. The table
below says which layers each layer may include. Tests, fuzz targets and
test helpers may also use the machine and its test rig; benchmarks may use
anything.
"""
import pathlib
import re
import sys

# Layers from the bottom up. The platform interface is the part of the
# machine's folder that the engine sees.
PLATFORM = {"machine/platform/platform.h", "machine/platform/bytes.h"}
ENGINE = ["console", "panels", "articles"]
PROGRAMS = ["article_reader", "showcase_reader"]

# Layer of the including file -> layers it may include.
ALLOWED = {
    "machine": {"platform", "machine"},
    "console": {"platform", "console"},
    "panels": {"platform", "console", "panels"},
    "articles": {"platform", "console", "panels", "articles"},
    "article_reader": {"platform", "console", "panels", "articles", "article_reader"},
    "showcase_reader": {"platform", "console", "panels", "articles", "showcase_reader"},
    "host": {"platform", "machine", "console", "panels", "articles", "host"},
    # Profiles of the engine's own for its tests: the engine, no program.
    "engine_testing": {"platform", "console", "panels", "articles", "engine_testing"},
    # A program's executable: the program on the host.
    "article_reader/main": {"platform", "article_reader", "host"},
    "showcase_reader/main": {"platform", "showcase_reader", "host"},
}
# What tests and fuzz targets of a layer may use besides their layer's own.
TEST_EXTRAS = {"platform", "machine"}
ENGINE_TEST_EXTRAS = {"engine_testing"}

SOURCE_SUFFIXES = {".cpp", ".h", ".hpp", ".cc"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SKIPPED = {"build", "node_modules", ".git"}


def layer_of_path(path: str) -> str | None:
    """The layer of a file named by its path from the root; None when the
    file belongs to no layer (benchmarks, scripts, disks)."""
    if path in PLATFORM:
        return "platform"
    if path.startswith("articles/testing/"):
        return "engine_testing"
    top = path.split("/", 1)[0]
    # The program's entries on the host: the command line's main and the
    # web page's.
    if top in PROGRAMS and path in (f"{top}/main.cpp", f"{top}/web_program.cpp"):
        return f"{top}/main"
    if top == "machine" or top in ENGINE or top in PROGRAMS or top == "host":
        return top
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
        layer = layer_of_path(path)
        if layer is None or layer == "platform":
            continue
        allowed = set(ALLOWED[layer])
        if is_test_code(path):
            allowed |= TEST_EXTRAS
            if layer in ENGINE or layer in PROGRAMS:
                allowed |= ENGINE_TEST_EXTRAS
        for number, line in enumerate(file.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = m.group(1)
            if "/" not in target:
                continue  # a header beside the file
            wanted = layer_of_path(target)
            if wanted is None or wanted in allowed:
                continue
            problems.append(
                f"{path}:{number}: includes {target} ({wanted}), above layer {layer}"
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
