#!/usr/bin/env bash
# GNU ld stamps the time of the link into the PDB's 32-bit signature (the PDB
# info stream's second field, kept from PDB 2.0; debuggers match a PDB 7.0 by
# its GUID and age). This sets it to the GUID's first 32 bits instead, as
# lld's reproducible mode sets it from a hash, so that the same image gives
# the same PDB on any day.
#   pdb-signature.sh FILE.pdb
set -euo pipefail
pdb=$1

u32() { od -An -tu4 -j "$1" -N 4 "$pdb" | tr -d ' '; }

[ "$(head -c 24 "$pdb")" = "Microsoft C/C++ MSF 7.00" ] || { echo "$pdb: not an MSF 7.00 file" >&2; exit 1; }
block=$(u32 32)
directory_bytes=$(u32 44)
block_map=$(u32 52)
# The stream directory (the stream count, each stream's size, then each
# stream's blocks, stream 0's first) lies in the blocks the block map lists.
dir_u32() { u32 $(( $(u32 $((block_map * block + 4 * ($1 / block)))) * block + $1 % block )); }
streams=$(dir_u32 0)
[ "$streams" -ge 2 ] && [ "$directory_bytes" -ge $((4 * (streams + 1))) ] || { echo "$pdb: no PDB info stream" >&2; exit 1; }
size0=$(dir_u32 4)
[ "$size0" = 4294967295 ] && size0=0
blocks0=$(( (size0 + block - 1) / block ))
# Stream 1 (the PDB info stream): version, signature, age, GUID.
info=$(( $(dir_u32 $((4 * (streams + 1) + 4 * blocks0))) * block ))
guid_head=$(od -An -tx1 -j $((info + 12)) -N 4 "$pdb" | tr -d ' \n')
[ ${#guid_head} = 8 ] || { echo "$pdb: PDB info stream cut short" >&2; exit 1; }
printf "$(printf '\\x%s' ${guid_head:0:2} ${guid_head:2:2} ${guid_head:4:2} ${guid_head:6:2})" |
  dd of="$pdb" bs=1 seek=$((info + 4)) conv=notrunc status=none
