#!/bin/sh
# Runs a private cupsd for the tests, everything under DIR, until it is sent SIGTERM:
#   cupsd.sh DIR PORT
# It listens on DIR/cups.sock and on 127.0.0.1:PORT, keeps its state, spool and logs in
# DIR, and runs backends from DIR/bin/backend, where the test's capture backend lives.
set -eu
dir=$1
port=$2
here=$(cd "$(dirname "$0")" && pwd)

mkdir -p "$dir/etc/ppd" "$dir/bin/backend" "$dir/cache" "$dir/state" "$dir/spool/tmp" "$dir/log" "$dir/ssl"
chmod 0755 "$dir" "$dir/bin" "$dir/bin/backend"
for sub in daemon filter notifier cgi-bin monitor driver; do
  [ -e "/usr/lib/cups/$sub" ] && ln -sfn "/usr/lib/cups/$sub" "$dir/bin/$sub"
done
# Mode 0700: cupsd runs such a backend as root, so it may write where the test says.
cp "$here/capture" "$dir/bin/backend/capture"
chmod 0700 "$dir/bin/backend/capture"

cat >"$dir/cupsd.conf" <<CONF
LogLevel warn
Listen $dir/cups.sock
Listen 127.0.0.1:$port
Browsing No
WebInterface No
DefaultAuthType None
DefaultPolicy open
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy open>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
    Allow all
  </Limit>
</Policy>
CONF

cat >"$dir/cups-files.conf" <<CONF
ServerRoot $dir/etc
ServerBin $dir/bin
DataDir /usr/share/cups
CacheDir $dir/cache
StateDir $dir/state
RequestRoot $dir/spool
TempDir $dir/spool/tmp
ServerKeychain $dir/ssl
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
Printcap $dir/printcap
FileDevice No
CONF

# Should the test process die without stopping it, the server ends with it.
if setpriv --help 2>/dev/null | grep -q -- --pdeathsig; then
  exec setpriv --pdeathsig TERM /usr/sbin/cupsd -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf"
fi
exec /usr/sbin/cupsd -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf"
