#!/usr/bin/env bash
# Requests per second and latency of GET /v1/hello and a paired GET /v1/stats under
# concurrent keep-alive load, side by side with nginx serving the same bytes as a static
# file on loopback in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v wrk >/dev/null || { echo "wrk is needed: apt-get install wrk"; exit 1; }
command -v nginx >/dev/null || { echo "nginx is needed: apt-get install nginx-light"; exit 1; }

THREADS=${THREADS:-4}
CONNECTIONS=${CONNECTIONS:-64}
DURATION=${DURATION:-5s}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null; rm -rf "$work"' EXIT

mkdir -p "$work/home"
HOME="$work/home" QUOR_HELPER_PORT=0 build/quor-helper --no-open > "$work/helper.out" 2>&1 &
for _ in $(seq 50); do grep -q 'type the code' "$work/helper.out" && break; sleep 0.1; done
port=$(grep -o '127.0.0.1:[0-9]*/ (this' "$work/helper.out" | head -1 | sed 's/.*:\([0-9]*\)\/.*/\1/')
code=$(grep -o 'type the code [A-Z]*' "$work/helper.out" | awk '{print $4}')
token=$(curl -s -H 'Content-Type: application/json' -d "{\"code\":\"$code\"}" "http://127.0.0.1:$port/v1/pair" | sed 's/.*"token":"\([0-9a-f]*\)".*/\1/')

mkdir -p "$work/www/v1"
curl -s "http://127.0.0.1:$port/v1/hello" > "$work/www/v1/hello"
curl -s -H "Authorization: Bearer $token" "http://127.0.0.1:$port/v1/stats" > "$work/www/v1/stats"
nport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat > "$work/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx.pid;
error_log $work/nginx.err;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/tmp; proxy_temp_path $work/tmp; fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp; scgi_temp_path $work/tmp;
  server {
    listen 127.0.0.1:$nport;
    root $work/www;
    default_type application/json;
    add_header cache-control no-store;
  }
}
CONF
mkdir -p "$work/tmp"
nginx -c "$work/nginx.conf"
sleep 0.3

measure() {  # url [header] -> "rps p50 p99"
  local out
  if [ -n "${2:-}" ]; then out=$(wrk -t"$THREADS" -c"$CONNECTIONS" -d"$DURATION" --latency -H "$2" "$1")
  else out=$(wrk -t"$THREADS" -c"$CONNECTIONS" -d"$DURATION" --latency "$1"); fi
  local rps p50 p99
  rps=$(echo "$out" | awk '/Requests\/sec/ {print $2}')
  p50=$(echo "$out" | awk '$1=="50%" {print $2}')
  p99=$(echo "$out" | awk '$1=="99%" {print $2}')
  echo "$rps $p50 $p99"
}

row() {  # name helper-result nginx-result
  read -r hr h50 h99 <<<"$2"
  read -r nr n50 n99 <<<"$3"
  printf '%-14s helper %10s req/s (p50 %s, p99 %s)   nginx %10s req/s (p50 %s, p99 %s)   ratio %.2f\n' \
    "$1" "$hr" "$h50" "$h99" "$nr" "$n50" "$n99" "$(echo "$hr / $nr" | bc -l)"
}

echo "wrk -t$THREADS -c$CONNECTIONS -d$DURATION, keep-alive, loopback"
row "GET /v1/hello" "$(measure "http://127.0.0.1:$port/v1/hello")" "$(measure "http://127.0.0.1:$nport/v1/hello")"
row "GET /v1/stats" "$(measure "http://127.0.0.1:$port/v1/stats" "Authorization: Bearer $token")" "$(measure "http://127.0.0.1:$nport/v1/stats")"
