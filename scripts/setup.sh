#!/usr/bin/env bash
# Installs what the build and the tests need, from Debian's packages, when
# run as root; otherwise names what is missing.
set -euo pipefail

packages=(cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev
          tmux less bash-completion nasm dosbox mtools dosfstools clang libclang-rt-14-dev lld lld-16 python3
          clang-format-14
          libarchive-dev libzstd-dev liblz4-dev zip p7zip-full man-db
          libsdl2-dev libpng-dev zlib1g-dev nlohmann-json3-dev xvfb xauth xdotool x11-apps console-data
          patch xz-utils bzip2 parallel
          emscripten chromium lintian)
# The web page's browser tests need npm, which comes with nodejs where that
# is not Debian's own: Debian's npm is wanted only when there is none.
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]} == 0)); then
    exit 0
fi

if [[ $(id -u) -eq 0 ]]; then
    echo "Installing: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >/dev/null
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
fi
