#!/usr/bin/env bash
# quillory-invoke as a caller uses it: exit codes, stdout/stderr, and a key never stored in the clear.
set -u
bin=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME="$tmp/data" HOME="$tmp/home"
mkdir -p "$HOME"
pass=0 fail=0
check() {  # name, expected exit, expected stdout, expected stderr, command...
  local name=$1 want_rc=$2 want_out=$3 want_err=$4
  shift 4
  local out err rc
  out=$("$@" 2>"$tmp/err"); rc=$?
  err=$(cat "$tmp/err")
  if [ "$rc" = "$want_rc" ] && [ "$out" = "$want_out" ] && [ "$err" = "$want_err" ]; then
    pass=$((pass + 1))
  else
    fail=$((fail + 1))
    printf 'FAIL %s\n  rc=%s (want %s)\n  out=%s\n  want=%s\n  err=%s\n  want=%s\n' "$name" "$rc" "$want_rc" \
      "$out" "$want_out" "$err" "$want_err"
  fi
}

check "not a command" 1 "" "Command nope not found" "$bin" nope
check "a shell command needs the window" 1 "" "Command plugin:app|version not found" "$bin" 'plugin:app|version'
check "argument error" 1 "" \
  "invalid args \`id\` for command \`drafts_delete\`: command drafts_delete missing required key id" \
  "$bin" drafts_delete '{}'
check "null result" 0 "null" "" "$bin" drafts_delete '{"id":"x"}'
check "bytes from stdin" 0 '"a/b.bin"' "" sh -c "echo '{\"relativePath\":\"a/b.bin\",\"bytes\":[137,80,78,71]}' | '$bin' write_bytes_to_downloads -"
check "read back" 0 "[137,80,78,71]" "" "$bin" read_file_bytes "{\"path\":\"$XDG_DATA_HOME/quillory-desktop/downloads/a/b.bin\"}"
check "invalid relative path" 1 "" "Invalid relative path" "$bin" write_bytes_to_downloads '{"relativePath":"../x","bytes":[]}'
check "unknown kind" 1 "" \
  "Unknown provider kind 'nope'. Use: openai, openrouter, anthropic, google, fal, xai, deepseek, mistral, cohere, groq, perplexity." \
  "$bin" providers_upsert '{"input":{"name":"n","providerKind":" nope "}}'

secret="sk-test-$(date +%s%N)-visible"
out=$("$bin" providers_upsert "{\"input\":{\"id\":\"p1\",\"name\":\"P\",\"providerKind\":\"openai\",\"apiKey\":\"  $secret  \"}}")
if [ $? -eq 0 ] && grep -q '"has_api_key":true' <<<"$out" && ! grep -rqa -- "$secret" "$XDG_DATA_HOME"; then
  pass=$((pass + 1))
else
  fail=$((fail + 1)); echo "FAIL key stored in the clear or not stored: $out"
fi
check "bad JSON args" 2 "" "$("$bin" x '{' 2>&1 >/dev/null)" "$bin" x '{'

echo "$pass passed, $fail failed"
[ "$fail" -eq 0 ]
