# Sourced by the bench scripts: a folder served in the background.

# Serves folder $1 on free ports with `$quindora`, its standard output in
# $2 and its errors added to $3; sets server_pid, and port once the telnet
# listener says where it listens. False when the server ends first or has
# not said so after $4 looks 50 ms apart (default 400).
serve_folder() {
  local data=$1 out=$2 err=$3 tries=${4:-400}
  # Made first: a look before the server's shell opens it would fail, and
  # end a script that stops on errors.
  : >"$out"
  "$quindora" serve --port 0 --ssh-port 0 --web-port 0 --data "$data" >"$out" 2>>"$err" &
  server_pid=$!
  port=""
  for _ in $(seq 1 "$tries"); do
    port=$(sed -n 's/.*listening on [0-9.]*:\([0-9]*\) (telnet).*/\1/p' "$out" | head -1)
    [[ -n $port ]] && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.05
  done
  return 1
}
