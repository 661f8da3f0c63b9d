#!/usr/bin/env bash
# Installs the web page's npm packages, pinned by its lock file, when they are missing
# or the lock changed since the last install. Safe to run at every build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
web="$root/apps/desktop/web"
[ -f "$web/package-lock.json" ] || exit 0
stamp="$web/node_modules/.installed-lock"
if [ ! -f "$stamp" ] || ! cmp -s "$web/package-lock.json" "$stamp"; then
  (cd "$web" && npm ci --no-audit --no-fund --ignore-scripts)
  cp "$web/package-lock.json" "$stamp"
fi
