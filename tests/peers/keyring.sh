#!/bin/sh
# Runs inside dbus-run-session: GNOME Keyring's secret service on this private bus,
# unlocked with the password in KEYRING_PASSWORD. Prints the bus address once the
# service owns its name, then waits until standard input closes (the test ended, or
# died) and takes the keyring down with it.
set -u
printf %s "$KEYRING_PASSWORD" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null &
keyring=$!
trap 'kill $keyring 2>/dev/null; wait $keyring 2>/dev/null' EXIT
tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
  tries=$((tries + 1))
  if [ $tries -gt 200 ] || ! kill -0 $keyring 2>/dev/null; then
    echo "gnome-keyring-daemon did not come up" >&2
    exit 1
  fi
  sleep 0.05
done
echo "$DBUS_SESSION_BUS_ADDRESS"
cat >/dev/null
