#!/bin/sh
# Runs an IPP printer application for the tests, everything under DIR, until it is sent
# SIGTERM:
#   printer.sh DIR PORT [ippeveprinter options...]
# It listens on localhost:PORT (127.0.0.1 and ::1) and keeps its jobs in DIR/spool. It
# needs a D-Bus system bus for DNS-SD even when it advertises nothing: a private bus in
# DIR stands in for it, so no other program on the machine sees this printer.
set -eu
dir=$1
port=$2
shift 2
mkdir -p "$dir/spool"
deathsig=
if setpriv --help 2>/dev/null | grep -q -- --pdeathsig; then deathsig="setpriv --pdeathsig TERM"; fi
# The bus ends with this process (which becomes the printer below).
$deathsig /usr/bin/dbus-daemon --session --address="unix:path=$dir/bus" --nofork --nopidfile \
  >"$dir/dbus.log" 2>&1 &
i=0
while [ ! -S "$dir/bus" ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i + 1)); done
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/bus"
# Should the test process die without stopping it, the printer ends with it.
exec $deathsig /usr/sbin/ippeveprinter -r off -n localhost -p "$port" -d "$dir/spool" "$@" test-printer
