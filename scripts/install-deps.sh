#!/usr/bin/env bash
# Installs what building and testing the launcher needs on Debian 12.
# Idempotent: packages already present are not fetched again.
set -euo pipefail

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config clang-format clang libclang-rt-14-dev
  libgtest-dev libgmock-dev
  nlohmann-json3-dev libasio-dev
  libssl-dev libcurl4-openssl-dev ca-certificates
  zlib1g-dev libbz2-dev liblzma-dev libzstd-dev libisal-dev libbrotli-dev libicu-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libxtst-dev
  genisoimage xorriso 7zip zstd python3
  xvfb xauth xdotool dbus-daemon at-spi2-core python3-gi gir1.2-atspi-2.0
  chromium fonts-noto-color-emoji
  socat openssl strace ntfs-3g
)

missing=()
for pkg in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done

if ((${#missing[@]})); then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

root=$(cd "$(dirname "$0")/.." && pwd)
if [[ -f "$root/ui/package-lock.json" ]]; then
  lock_stamp="$root/ui/node_modules/.package-lock.json"
  if [[ ! -f "$lock_stamp" || "$root/ui/package-lock.json" -nt "$lock_stamp" ]]; then
    (cd "$root/ui" && npm ci --no-audit --no-fund)
  fi
fi
