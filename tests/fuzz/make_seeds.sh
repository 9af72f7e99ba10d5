#!/usr/bin/env bash
# Writes the seed corpora of the fuzz targets into DIR/<target>/, made from
# the example results file and small files with the cases that matter:
# markers, comments, CR and LF ends, Ctrl-Z, zero bytes, long lines and long
# plain stretches.
#
#   tests/fuzz/make_seeds.sh DIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$1
mkdir -p "$out/file_names" "$out/input_rules" "$out/extract"

# seed TARGET NAME PRINTF-FORMAT: one seed file from printf escapes.
seed() { printf "$3" >"$out/$1/$2"; }

# Names, given whole (the target cuts them at 100 bytes).
seed file_names plain 'RUN1'
seed file_names drive_dirs 'C:\\DATA\\TEST\\RUN1.ZEL'
seed file_names slashes '../logs/run.1.dat'
seed file_names blanks '   c:..'
seed file_names dots '...\\..\\.x'
seed file_names long_base 'verylongname.extension'
seed file_names long_dir 'a\\bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\\c.d'
seed file_names high_bytes '\xff:\xe9\\\x80.\xae'
seed file_names zero_byte 'ab\x00c.d'

# input_rules: block byte, longest-word byte, two bytes of reads, the text.
seed input_rules name_and_skip '\x00\x0c\x00\x04RUN1 10\r\n'
seed input_rules tiny_blocks '\x00\x05\x44\x44  run1\t\r\n  +7x\r\n'
seed input_rules out_of_range '\x02\x08\x55\x55-0 65536 0 65535 99999999999'
seed input_rules white_space '\x03\x10\x00\x00\t\v\f\r\n word\x00next'
seed input_rules ctrl_z '\x01\x08\x14\x00abc\x1a 5'
seed input_rules too_long '\x06\x03\x00\x00abcdefgh ij\r\n'

# extract: skip byte, writer buffer byte, reader block byte, chunk count and
# chunk-size bytes, the results file (0xFF 0xFE L C: repeat the last L+1
# bytes (C+1)^2 times).
{ printf '\x00\x07\x08\x00\xff'; cat "$root/examples/RUN1.ZEL"; } >"$out/extract/run1_whole"
{ printf '\x09\x03\x00\x02\x00\x3f'; cat "$root/examples/RUN1.ZEL"; } >"$out/extract/run1_skip10_small"
{ printf '\x02\x06\x09\x01\xc0'; tr -d '\r' <"$root/examples/RUN1.ZEL"; } >"$out/extract/run1_lf"
seed extract crlf_stretch '\x00\x07\x08\x01\xff''ZEL\r\n*battery_test 1\r\n* t v\r\n12 3.5\r\n\xff\xfe\x07\x1e*\r\n9\r\n*battery_test end\r\nafter\r\n'
seed extract lf_stretch '\x02\x06\x0a\x03\x05\x80\xff''ZEL\n*battery_test\n1.25 7\n\xff\xfe\x06\x28x\r\n*\n*battery_test\n'
seed extract mixed_ends '\x01\x04\x07\x02\xc5\x10''*battery_test\r\n1\r\n\xff\xfe\x02\x20''2\n\xff\xfe\x01\x20''3\r\n\xff\xfe\x02\x10''a\rb\r\n*c\n'
seed extract long_line '\x00\x07\x06\x01\x7f''*battery_test\n7\xff\xfe\x00\x64\n1 2\n*battery_test\n'
seed extract big_skip '\xf0\xff\xff\x07\x0b\x01\xff''*battery_test\n\n\xff\xfe\x00\xff''last\n'
seed extract ctrl_z '\x00\x00\x00\x01\x02''h\r\n*battery_test\r\n1\r\n2\x1a3\r\n*battery_test\r\n'
seed extract zero_bytes '\x01\x01\x01\x01\x00''*battery_test\x00\n\x00\x00\n*\x00\n\x00x\r\r\n*battery_tes\n*battery_test'
seed extract no_end '\x03\x02\x03\x01\x0c''*battery_test\r\n* c\r\n1\r\n2\r\n3'
# A lone CR as the last byte of the first 4096-byte stretch of CR LF lines,
# which begins after the marker line.
seed extract cr_at_stretch_end '\x00\x07\x0b\x00\xff*battery_test\naaaaaa\r\naaaaaaa\r\n\xff\xfe\x08\x13\xff\xfe\x08\x06\xff\xfe\x08\x01''a\rX\r\n'
seed extract markers_only '\x00\x05\x04\x01\x03''*battery_tes\r\n*battery_test\r\n*battery_test\r\n1\r\n'
