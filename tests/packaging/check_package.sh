#!/usr/bin/env bash
# Builds the Debian package from a build tree and checks what a sysop gets:
# the files and their places, the settings kept as a conffile, the unit's
# restart and hardening, lintian's verdict (no errors) and systemd's, and
# that an install by DESTDIR lays out the same files.
#   check_package.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/out/quindora_*.deb)

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$' | sort >"$work/files"
for f in /usr/bin/quindora /usr/share/quindora/kovord.mcv /usr/share/quindora/KOVORD.MDF \
         /usr/share/quindora/kovord.ins /usr/share/quindora/web/index.html \
         /usr/share/quindora/web/terminal.js /usr/share/quindora/web/xterm.js \
         /etc/quindora/quindora.toml /lib/systemd/system/quindora.service \
         /usr/share/doc/quindora/copyright /usr/share/doc/quindora/changelog.gz; do
  grep -qx "$f" "$work/files" || fail "the package lacks $f"
done
dpkg-deb -e "$deb" "$work/control"
grep -qx /etc/quindora/quindora.toml "$work/control/conffiles" || fail "the settings are no conffile"
grep -q "adduser --system" "$work/control/postinst" || fail "no system user is made"

dpkg-deb -x "$deb" "$work/root"
unit="$work/root/lib/systemd/system/quindora.service"
for line in "User=quindora" "Restart=on-failure" "NoNewPrivileges=yes" "ProtectSystem=strict" \
            "ProtectHome=yes" "PrivateTmp=yes" "StateDirectory=quindora" \
            "ExecStart=/usr/bin/quindora serve --data /var/lib/quindora --config /etc/quindora/quindora.toml"; do
  grep -qx "$line" "$unit" || fail "the unit lacks $line"
done
grep -qE '^LimitNOFILE=[0-9]+$' "$unit" || fail "the unit sets no LimitNOFILE"

if command -v systemd-analyze >/dev/null; then
  # The unit as installed names /usr/bin/quindora, which this machine need
  # not have: verify a copy that starts the program just built.
  sed "s|^ExecStart=/usr/bin/quindora|ExecStart=$build/quindora|" "$unit" >"$work/quindora.service"
  systemd-analyze verify "$work/quindora.service" || fail "systemd-analyze verify"
else
  echo "skipped: systemd-analyze is not installed"
fi

if command -v lintian >/dev/null; then
  lintian --allow-root "$deb" >"$work/lintian.log" 2>&1 || true
  cat "$work/lintian.log"
  if grep -q '^E: ' "$work/lintian.log"; then fail "lintian reports errors"; fi
else
  echo "skipped: lintian is not installed"
fi

DESTDIR="$work/installed" cmake --install "$build" --prefix /usr >/dev/null
(cd "$work/installed" && find . -type f | sed 's|^\./|/|' | sort) >"$work/installed-files"
diff "$work/files" "$work/installed-files" || fail "make install lays out other files than the package"
echo "package ok: $(wc -l <"$work/files") files"
