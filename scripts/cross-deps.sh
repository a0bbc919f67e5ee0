#!/usr/bin/env bash
# Installs, from Debian's packages, what a cross build for ARCH (armhf or arm64) needs: the
# cross compilers, qemu-user, and the target's libraries through multiarch, on top of what
# scripts/install-deps.sh installs for the host. Idempotent. Never lets apt remove a package
# of this machine: the install is simulated first and refused if anything would go.
#   scripts/cross-deps.sh ARCH
set -euo pipefail
cd "$(dirname "$0")/.."

arch=${1:?usage: cross-deps.sh armhf|arm64}
case $arch in armhf|arm64) ;; *) echo "cross-deps: unknown architecture: $arch" >&2; exit 2 ;; esac

# The host keeps the architecture-independent headers (nlohmann-json, and yaml-cpp, whose -dev
# package exists for one architecture at a time: the target gets its runtime library only;
# see cmake/cross/).
packages=(
  dpkg-dev file lintian fakeroot
  "crossbuild-essential-$arch" qemu-user
  "libcurl4-openssl-dev:$arch" "libssl-dev:$arch" "libyaml-cpp0.7:$arch"
  "libgtest-dev:$arch" "libgmock-dev:$arch" "libcpp-httplib-dev:$arch"
)

if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" dpkg --add-architecture "$arch"
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 -q update >/dev/null
fi
plan=$(apt-get -s install --no-install-recommends "${packages[@]}" 2>&1) || {
  printf '%s\n' "$plan" >&2; exit 1; }
if removed=$(grep '^Remv ' <<<"$plan"); then
  echo "cross-deps: refusing: installing the $arch build's packages would remove:" >&2
  printf '%s\n' "$removed" >&2
  exit 1
fi
scripts/install-deps.sh "${packages[@]}"
