#!/usr/bin/env bash
# Serves the mall from a data folder, filling it with the demo mall first.
# Usage: run.sh BINARY DATA [PORT]
set -euo pipefail
bin=$1
data=$2
port=${3:-2323}
if [ ! -e "$data/quindora.db" ]; then
  "$bin" demo --data "$data" || true
else
  # The demo's passwords are shown only when it is made; say where to look.
  echo "Serving $data as it is. Its accounts: $("$bin" user list --data "$data" | cut -f1 | tr '\n' ' ')"
  echo "The demo accounts' passwords were shown when $data was made; to set one again:"
  echo "  $bin user passwd ID --data $data"
fi
echo "connect with: telnet localhost $port"
exec "$bin" serve --data "$data" --port "$port"
