#!/usr/bin/env python3
"""Writes the one self-contained page: page/index.html with its style sheet,
the module's script, its WebAssembly (beside MODULE_JS, gzip-compressed and
in base64) and the page's script inlined.

    make_page.py PAGE_DIR MODULE_JS OUT_HTML
"""
import base64
import gzip
import pathlib
import sys


def inline_script(text):
    # A script element ends at the first "</script", whatever the quotes.
    return text.replace("</script", "<\\/script")


def main():
    page_dir, module_js, out = map(pathlib.Path, sys.argv[1:4])
    html = (page_dir / "index.html").read_text(encoding="utf-8")
    parts = {
        "/*READERS_CSS*/": (page_dir / "reader.css").read_text(encoding="utf-8"),
        "/*READERS_MODULE*/": inline_script(module_js.read_text(encoding="utf-8")),
        "READERS_WASM_GZIP_BASE64": base64.b64encode(
            gzip.compress(module_js.with_suffix(".wasm").read_bytes(), 9, mtime=0)).decode("ascii"),
        "/*READERS_PAGE*/": inline_script((page_dir / "reader.js").read_text(encoding="utf-8")),
    }
    for marker, text in parts.items():
        if html.count(marker) != 1:
            sys.exit(f"make_page.py: {marker} must appear once in index.html")
        html = html.replace(marker, text)
    out.write_text(html, encoding="utf-8")


if __name__ == "__main__":
    main()
