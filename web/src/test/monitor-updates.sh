#!/usr/bin/env bash
# Writes monitor-updates.jsonl: updates the headless harness really wrote, one per line, for the
# page-side intake test. Rerun after a change to what the monitor writes:
#   cmake --build build/headless --target kestro_harness && web/src/test/monitor-updates.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
harness="$root/build/headless/bench/kestro_harness"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME/.claude/projects/-work-shop" "$work/providers" "$work/repo"
git -C "$work/repo" init -q -b main
echo '{}' >"$work/repo/package.json"
git -C "$work/repo" add -A
git -C "$work/repo" -c user.name=Test -c user.email=t@example.org commit -q -m start
cp "$root/providers/claude-code.toml" "$work/providers/"
sed "s#\${HOME}/code#$work/repo#" "$root/providers/git-status.toml" >"$work/providers/git-status.toml"
# A provider whose folder is missing: its source is reported unavailable.
sed "s#\${HOME}/code#$work/missing#; s#id = \"git\"#id = \"git-missing\"#" "$root/providers/git-status.toml" \
  >"$work/providers/git-missing.toml"
log="$HOME/.claude/projects/-work-shop/session.jsonl"
now() { date -u +%Y-%m-%dT%H:%M:%S.000Z; }
out="$work/updates.jsonl"
echo "{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"fix the build\"},\"timestamp\":\"$(now)\"}" >>"$log"
"$harness" "$work/providers" 1 0 "$out"
echo "{\"type\":\"permission_request\",\"message\":{\"role\":\"assistant\"},\"timestamp\":\"$(now)\"}" >>"$log"
echo '{"name":"shop"}' >"$work/repo/package.json"
"$harness" "$work/providers" 1 0 "$out"
echo "{\"type\":\"error\",\"message\":{\"role\":\"assistant\",\"details\":{\"error\":\"Bash exited with 1\"}},\"timestamp\":\"$(now)\"}" >>"$log"
"$harness" "$work/providers" 1 0 "$out"
# The folders are temporary: keep the lines free of them.
sed "s#$work#/tmp/work#g" "$out" >"$here/monitor-updates.jsonl"
