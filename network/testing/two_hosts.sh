#!/usr/bin/env bash
# Two test hosts on one machine: network namespaces joined by a veth pair, each with its
# own system bus and multicast DNS daemon, so announcing and browsing cross a real link.
#
#   two_hosts.sh up DIR     prints shell assignments (NS_A, NS_B, ADDR_A, ADDR_B, BUS_A,
#                           BUS_B) once both daemons have started; exits 77 where
#                           namespaces are refused (not root, no netns support)
#   two_hosts.sh down DIR   stops the daemons and removes both namespaces
#
# DIR is a fresh folder of the caller's; names derive from it, so tests can run side by side.
set -euo pipefail

action="${1:-}"
dir="${2:-}"
[ -n "$action" ] && [ -n "$dir" ] || { echo "usage: $0 up|down DIR" >&2; exit 2; }
mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"

# Interface names are limited to 15 bytes; a short stable tag of the folder keeps them apart.
tag="$(printf '%s' "$dir" | cksum | cut -c1-6)"
ns_a="pm${tag}a"
ns_b="pm${tag}b"
if_a="vm${tag}a"
if_b="vm${tag}b"
subnet=$(( 16 + 10#$(printf '%s' "$tag" | tr -dc 0-9 | cut -c1-3) % 200 ))
addr_a="10.${subnet}.7.1"
addr_b="10.${subnet}.7.2"

down() {
  for ns in "$ns_a" "$ns_b"; do
    if [ -f "$dir/$ns/pids" ]; then
      while read -r pid; do kill "$pid" 2>/dev/null || true; done < "$dir/$ns/pids"
    fi
    ip netns pids "$ns" 2>/dev/null | xargs -r kill 2>/dev/null || true
  done
  sleep 0.2
  for ns in "$ns_a" "$ns_b"; do
    ip netns pids "$ns" 2>/dev/null | xargs -r kill -9 2>/dev/null || true
    ip netns del "$ns" 2>/dev/null || true
  done
}

bus_config() {
  cat <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
EOF
}

avahi_config() {
  cat <<EOF
[server]
host-name=$1
use-ipv4=yes
use-ipv6=no
allow-interfaces=$2
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
EOF
}

start_daemons() {  # ns interface
  local ns="$1" ifname="$2" here="$dir/$1"
  mkdir -p "$here"
  bus_config "$here/bus" > "$here/bus.conf"
  avahi_config "$ns" "$ifname" > "$here/avahi.conf"
  # A private /run gives each avahi-daemon its own pid file and socket folder.
  ip netns exec "$ns" unshare -m --propagation private sh -c "
    mount -t tmpfs none /run && mkdir -p /run/avahi-daemon /run/dbus || exit 1
    dbus-daemon --config-file='$here/bus.conf' --nofork --nopidfile &
    echo \$! >> '$here/pids'
    i=0; while [ ! -S '$here/bus' ] && [ \$i -lt 100 ]; do sleep 0.05; i=\$((i+1)); done
    DBUS_SYSTEM_BUS_ADDRESS='unix:path=$here/bus' \
      avahi-daemon -f '$here/avahi.conf' --no-drop-root --no-chroot --no-rlimits &
    echo \$! >> '$here/pids'
    wait" > "$here/log" 2>&1 &
}

wait_started() {  # ns
  local i=0
  while ! grep -q "Server startup complete" "$dir/$1/log" 2>/dev/null; do
    i=$((i + 1))
    if [ "$i" -gt 300 ]; then
      echo "the multicast daemon in $1 did not start:" >&2
      cat "$dir/$1/log" >&2 || true
      return 1
    fi
    sleep 0.05
  done
}

case "$action" in
  up)
    if [ "$(id -u)" -ne 0 ] || ! ip netns add "$ns_a" 2>/dev/null; then
      echo "network namespaces are refused here" >&2
      exit 77
    fi
    trap 'down' ERR
    ip netns add "$ns_b"
    ip link add "$if_a" type veth peer name "$if_b"
    ip link set "$if_a" netns "$ns_a"
    ip link set "$if_b" netns "$ns_b"
    ip -n "$ns_a" addr add "$addr_a/24" dev "$if_a"
    ip -n "$ns_b" addr add "$addr_b/24" dev "$if_b"
    for pair in "$ns_a:$if_a" "$ns_b:$if_b"; do
      ns="${pair%%:*}"; ifname="${pair##*:}"
      ip -n "$ns" link set lo up
      ip -n "$ns" link set "$ifname" multicast on
      ip -n "$ns" link set "$ifname" up
    done
    start_daemons "$ns_a" "$if_a"
    start_daemons "$ns_b" "$if_b"
    wait_started "$ns_a"
    wait_started "$ns_b"
    trap - ERR
    echo "NS_A=$ns_a"
    echo "NS_B=$ns_b"
    echo "ADDR_A=$addr_a"
    echo "ADDR_B=$addr_b"
    echo "BUS_A=unix:path=$dir/$ns_a/bus"
    echo "BUS_B=unix:path=$dir/$ns_b/bus"
    ;;
  down)
    down
    ;;
  *)
    echo "usage: $0 up|down DIR" >&2
    exit 2
    ;;
esac
