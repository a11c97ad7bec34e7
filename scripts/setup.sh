#!/usr/bin/env bash
# Installs what the build and the tests need: Debian packages, then the npm
# packages of the interface and the end-to-end runner.
set -euo pipefail
cd "$(dirname "$0")/.."

# The interface build needs Node.js 20.19 or newer with npm. Stock Debian 12
# ships Node 18 and npm apart, so check before installing or building anything.
node_version="$(node --version 2>/dev/null || true)"
if ! node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)' 2>/dev/null \
   || ! npm --version >/dev/null 2>&1; then
  echo "set-up: Node.js 20.19 or newer with npm is needed (found node ${node_version:-none}, npm $(npm --version 2>/dev/null || echo none)); install Node.js 20 LTS or newer with its npm, then run this again." >&2
  exit 1
fi

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

mapfile -t packages < <(cat scripts/deps/*.txt | sed 's/#.*//' | awk 'NF' | sort -u)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing Debian packages: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

for dir in ui e2e; do
  if [ -f "$dir/package-lock.json" ]; then
    # npm ci only when the lock file changed since the last install.
    stamp="$dir/node_modules/.lumanto-lock"
    if [ ! -f "$stamp" ] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
      (cd "$dir" && npm ci --no-audit --no-fund)
      cp "$dir/package-lock.json" "$stamp"
    fi
  fi
done
