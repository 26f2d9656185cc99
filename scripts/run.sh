#!/usr/bin/env bash
# Serves the mall from a data folder, filling it with the demo mall first,
# and says how to reach each listener as it comes up.
# Usage: run.sh BINARY DATA [PORT [SSH_PORT [WEB_PORT]]] (empty: the settings')
set -euo pipefail
bin=$1
data=$2
port=${3:-2323}
ports=(--port "$port")
[ -n "${4:-}" ] && ports+=(--ssh-port "$4")
[ -n "${5:-}" ] && ports+=(--web-port "$5")
if [ ! -e "$data/quindora.db" ]; then
  "$bin" demo --data "$data" || true
else
  # The demo's passwords are shown only when it is made; say where to look.
  echo "Serving $data as it is. Its accounts: $("$bin" user list --data "$data" | cut -f1 | tr '\n' ' ')"
  echo "The demo accounts' passwords were shown when $data was made; to set one again:"
  echo "  $bin user passwd ID --data $data"
fi
# What callers should see at their first SSH connection ("The authenticity
# of host ... can't be established").
if fingerprint=$("$bin" ssh fingerprint --data "$data" 2>/dev/null); then
  echo "SSH host key fingerprint: $fingerprint"
fi
"$bin" serve --data "$data" "${ports[@]}" | while IFS= read -r line; do
  # The store and host number, which serve logs before its first line.
  if [ -z "${told_store:-}" ]; then
    told_store=1
    grep -a ' store: ' "$data/audit.log" 2>/dev/null | tail -n 1 | cut -d' ' -f3- || true
  fi
  echo "$line"
  at=${line#listening on }
  at=${at% (*}
  host=${at%:*}
  at_port=${at##*:}
  case "$line" in
    *"(telnet)") echo "  reach it with: telnet $host $at_port" ;;
    *"(ssh)") echo "  reach it with: ssh -p $at_port USERID@$host   (NEW@$host to sign up)" ;;
    *"(web)") echo "  reach it with: a browser at http://$at/ (https:// when a certificate is set)" ;;
  esac
done
