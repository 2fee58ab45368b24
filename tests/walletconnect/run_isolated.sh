#!/bin/sh
# Runs the WalletConnect tests in a network namespace of their own with only loopback up, so
# the SDK peers reach nothing but the local relay. Where namespaces are not allowed the
# program runs as it is; the peers still talk only to 127.0.0.1.
if unshare -n true 2>/dev/null; then
  exec unshare -n sh -c 'ip link set lo up 2>/dev/null || ifconfig lo up 2>/dev/null; exec "$@"' sh "$@"
fi
exec "$@"
