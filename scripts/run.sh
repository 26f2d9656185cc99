#!/usr/bin/env bash
# Serves the mall from a data folder, filling it with the demo mall first.
set -euo pipefail
bin=$1
data=$2
if [ ! -e "$data/quindora.db" ]; then
  "$bin" demo --data "$data" || true
fi
echo "connect with: telnet localhost 2323"
exec "$bin" serve --data "$data"
