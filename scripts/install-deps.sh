#!/usr/bin/env bash
# Installs the Debian packages the build and its tests need (only those
# missing), then the npm packages of the lock file.
set -euo pipefail
cd "$(dirname "$0")/.."
packages=(g++ cmake ninja-build pkg-config libsqlite3-dev libsodium-dev libtelnet-dev
          libboost-dev libssl-dev libunistring-dev openssl libtomlplusplus-dev libcli11-dev libgtest-dev
          libbenchmark-dev chromium libssh-dev
          # the stacks a host's calls wait on the database with
          libboost-context-dev
          # the second store, and the throwaway cluster its tests run on
          postgresql libpq-dev
          # the tests' SSH client, and sshpass to give it a password
          openssh-client sshpass
          # the auditor the SSH listener's offer is checked with
          ssh-audit
          # the TLS auditor the web page's test runs
          testssl.sh
          # the fuzzing engine for make fuzz and CI's short fuzz run
          clang-14 libclang-rt-14-dev
          # make deb's package (shlibdeps) and the judges of the package and its unit
          dpkg-dev lintian systemd
          # promtool, which checks the metrics text
          prometheus)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node may come from elsewhere than Debian's packages; only its absence counts.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
# The browser terminal's library and the browser test's driver, as locked.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
