#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the tools use.
# Idempotent and quiet: the package lists are refreshed only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  clang-14 libclang-rt-14-dev lld-14
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libfmt-dev
  libdw-dev
  nlohmann-json3-dev
  libxml2-dev
  libdeflate-dev zlib1g-dev
  libzip-dev
  libsodium-dev
  libcurl4-openssl-dev
  libturbojpeg0-dev
  libtbb-dev
  libsdl2-dev
  libbullet-dev
  lua5.1 liblua5.1-0-dev
  xvfb zenity
  openssl python3
  python3-cryptography-vectors
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
