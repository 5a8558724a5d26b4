#!/usr/bin/env python3
"""The layer check over small trees: each case a few files and whether the
check finds an include against the layers in them."""
import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
import check_layers  # noqa: E402

# (name, {path: text}, the paths:lines the check must name; empty: none)
CASES = [
    (
        "pixels into the terminal",
        {"host/pixels/renderer.cpp": '#include "host/terminal/terminal.h"\n'},
        ["host/pixels/renderer.cpp:1"],
    ),
    (
        "terminal into the window",
        {"host/terminal/display.cpp": '#include <x>\n#include "host/window/window.h"\n'},
        ["host/terminal/display.cpp:2"],
    ),
    (
        "window into the terminal",
        {"host/window/window_console.cpp": '#include "host/terminal/terminal.h"\n'},
        ["host/window/window_console.cpp:1"],
    ),
    (
        "common into a front end",
        {"host/common/options.cpp": '#include "host/headless/headless_console.h"\n'},
        ["host/common/options.cpp:1"],
    ),
    (
        "web page into the terminal",
        {"host/web/web_main.cpp": '#include "host/terminal/terminal.h"\n'},
        ["host/web/web_main.cpp:1"],
    ),
    (
        "window onto pixels and common",
        {
            "host/window/window.h": '#include "host/pixels/frame.h"\n'
            '#include "host/common/keyboard.h"\n'
            '#include "machine/platform/host_console.h"\n'
        },
        [],
    ),
    (
        "the main over every front end",
        {
            "host/app/run.cpp": '#include "host/terminal/terminal.h"\n'
            '#include "host/window/window.h"\n'
            '#include "host/headless/headless_console.h"\n'
            '#include "machine/drives/subdirectory_drive.h"\n'
        },
        [],
    ),
    (
        "a host folder's tests over other host folders and the test rig",
        {
            "host/terminal/tests/tmux_test.cpp": '#include "host/pixels/png.h"\n'
            '#include "machine/testing/rig.h"\n'
        },
        [],
    ),
    (
        "the test rig in production code",
        {"host/terminal/terminal_console.cpp": '#include "machine/testing/rig.h"\n'},
        ["host/terminal/terminal_console.cpp:1"],
    ),
    (
        "floppy images onto archives",
        {"machine/fat/fat_image.h": '#include "machine/archive/archive_drive.h"\n'},
        ["machine/fat/fat_image.h:1"],
    ),
    (
        "archives onto floppy images and the interface",
        {
            "machine/archive/archive_drive.cpp": '#include "machine/fat/fat_image.h"\n'
            '#include "machine/platform/drive.h"\n'
        },
        [],
    ),
    (
        "a drive onto the drive factory",
        {"machine/archive/archive_drive.h": '#include "machine/drives/directory_drive.h"\n'},
        ["machine/archive/archive_drive.h:1"],
    ),
    (
        "the interface onto the machine",
        {"machine/platform/drive.h": '#include "machine/machine.h"\n'},
        ["machine/platform/drive.h:1"],
    ),
    (
        "the machine onto the drive factory",
        {"machine/machine.cpp": '#include "machine/drives/directory_drive.h"\n'},
        ["machine/machine.cpp:1"],
    ),
    (
        "the engine onto the machine",
        {"console/console.cpp": '#include "machine/machine.h"\n'},
        ["console/console.cpp:1"],
    ),
    (
        "the engine onto the interface",
        {"console/console.cpp": '#include "machine/platform/platform.h"\n'},
        [],
    ),
    (
        "panels onto articles",
        {"panels/renderer.cpp": '#include "articles/viewer.h"\n'},
        ["panels/renderer.cpp:1"],
    ),
    (
        "a program onto the host",
        {"article_reader/article_reader.cpp": '#include "host/app/run.h"\n'},
        ["article_reader/article_reader.cpp:1"],
    ),
    (
        "a program's entries onto the main and the page",
        {
            "article_reader/main.cpp": '#include "host/app/run.h"\n',
            "showcase_reader/web_program.cpp": '#include "host/web/programs.h"\n',
        },
        [],
    ),
    (
        "a program's entry onto a front end",
        {"showcase_reader/main.cpp": '#include "host/terminal/terminal.h"\n'},
        ["showcase_reader/main.cpp:1"],
    ),
    (
        "a header beside the file",
        {"host/pixels/png.cpp": '#include "png.h"\n'},
        [],
    ),
    (
        "a host folder the table lacks",
        {"host/printer/printer.cpp": "int x;\n"},
        ["host/printer/printer.cpp"],
    ),
    (
        "a file at the host's root",
        {"host/stray.cpp": "int x;\n"},
        ["host/stray.cpp"],
    ),
    (
        "a machine folder the table lacks",
        {"machine/tape/tape.cpp": '#include "machine/platform/drive.h"\n'},
        ["machine/tape/tape.cpp"],
    ),
    (
        "an include of a folder the table lacks",
        {"host/app/run.cpp": '#include "host/printer/printer.h"\n'},
        ["host/app/run.cpp:1"],
    ),
    (
        "benchmarks use anything",
        {"bench/b.cpp": '#include "host/terminal/terminal.h"\n#include "machine/testing/rig.h"\n'},
        [],
    ),
]


class CheckLayersTest(unittest.TestCase):
    def test_cases(self):
        for name, files, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                root = pathlib.Path(folder)
                for path, text in files.items():
                    (root / path).parent.mkdir(parents=True, exist_ok=True)
                    (root / path).write_text(text)
                problems = check_layers.check(root)
                named = sorted(p.split(": ", 1)[0] for p in problems)
                self.assertEqual(named, sorted(expected), "\n".join(problems))


if __name__ == "__main__":
    unittest.main()
