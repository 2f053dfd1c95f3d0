#!/usr/bin/env bash
# tools/donor-digest, run over the donors the stand-in preparer writes, must
# print the stand-in digests the build uses by default: the packager's
# command and the launcher's check agree on what a digest is.
# Usage: tests/install/donor_digest_test.sh PREPARER DIGEST_0042 DIGEST_0045
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
preparer=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/program"
touch "$tmp/marble-pc.iso"
PREPARAR_STANDIN_STEP_MS=0 "$preparer" prepare-audio --home "$tmp/home" --program "$tmp/program" \
  --rom "$tmp/marble-pc.iso" >/dev/null
expected="-DLANTERN_AUDIO_DONOR_0042_DIGEST=$2
-DLANTERN_AUDIO_DONOR_0045_DIGEST=$3"
got=$("$root/tools/donor-digest" "$tmp/home/audio-hd")
[ "$got" = "$expected" ] || { printf 'expected:\n%s\ngot:\n%s\n' "$expected" "$got" >&2; exit 1; }

# A file of another size is not a donor, and says so.
truncate -s 100 "$tmp/home/audio-hd/MARBLE2/SE/0045.WAV"
if out=$("$root/tools/donor-digest" "$tmp/home/audio-hd" 2>&1); then
  echo "a 100-byte 0045.WAV was taken for a donor: $out" >&2; exit 1
fi
grep -q "is not 23340 bytes long" <<< "$out" || { echo "unexpected message: $out" >&2; exit 1; }
echo "donor digests agree"
