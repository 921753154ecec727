#!/usr/bin/env bash
# zerik grib2 against ecCodes: GRIB2 files made here by python3-eccodes
# (CCSDS at 8, 12, 16, 24 and 32 bits, a bitmap, a constant field, a stream
# cut short) and ECMWF's CCSDS samples; the listing and its JSON checked
# against ecCodes' keys, the npy and csv values against its values to the
# last bit; other editions and templates named; the output written safely.
#   zerik_grib2.sh ZERIK PYTHON3 [RUNNER...]
# STRIDE=N reads every Nth damaged file only, for runners that make each run slow.
# Skipped (77) without python3-eccodes and ECMWF's samples (libeccodes-data).
set -u
zerik=$(realpath "$1") python=$2
shift 2
runner=("$@")
samples=/usr/share/eccodes/ifs_samples/grib1_mlgrib2_ccsds
if ! "$python" -c 'import eccodes, numpy' 2>/dev/null || [ ! -d "$samples" ]; then
    echo "SKIP: python3-eccodes, python3-numpy or libeccodes-data is not installed"
    exit 77
fi
python_tests=$(cd "$(dirname "$0")/../../python/tests" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0
fail() { echo "FAIL: $*"; failed=1; }
run_zerik() { "${runner[@]}" "$zerik" "$@"; }
check() { PYTHONDONTWRITEBYTECODE=1 "$python" - "$@"; }
# A text the program wrote holds a line (a pattern); Windows' end with CR LF.
has() { tr -d '\r' <"$1" | grep -q -- "$2"; }
cp "$samples/gg_sfc_grib2.tmpl" sfc.grib2
cp "$samples/gg_ml.tmpl" ml.grib2
cp "$samples/gg_sfc.tmpl" grib1.grib
cp "$samples/sh_ml.tmpl" spectral.grib2

# The files, and what ecCodes reads in each: expected_NAME.npy, one row a
# message, NaN where the bitmap has no point.
check "$python_tests" <<'PY' || { echo "FAIL: the GRIB2 files could not be made"; exit 1; }
import struct
import sys
import eccodes
import numpy as np

sys.path.insert(0, sys.argv[1])
from grib2_files import MISSING, coded_message as coded, field_values as field, sections

def eccodes_rows(path):
    rows = []
    with open(path, "rb") as file:
        while (handle := eccodes.codes_grib_new_from_file(file)) is not None:
            values = eccodes.codes_get_values(handle)
            if eccodes.codes_get(handle, "bitmapPresent"):
                values[values == eccodes.codes_get(handle, "missingValue")] = np.nan
            rows.append(values)
            eccodes.codes_release(handle)
    return rows

# Every width, both signs of D, a bitmap, and bytes between two messages.
# 7201 points: the last block of J = 32 is cut by the count.
pieces = []
for number, (bits, decimal, bitmap) in enumerate(
    [(8, 0, False), (12, 1, False), (16, 2, False), (16, -1, True), (24, 3, False), (32, 2, False)]
):
    values = field(180 * 40 + 1, seed=number)
    if bitmap:
        values[::7] = MISSING
    pieces.append(coded(values, bits, decimal, bitmap, columns=7201))
pieces.insert(2, b"\0junk\n")
open("coded.grib2", "wb").write(b"".join(pieces))
open("offsets.txt", "w").write(
    " ".join(str(sum(len(p) for p in pieces[:i])) for i in range(len(pieces)) if pieces[i][:4] == b"GRIB")
)

open("constant.grib2", "wb").write(coded(np.full(180 * 10, 273.15), 16, decimal=2))
open("simple.grib2", "wb").write(coded(field(1800, 7), 16, packing="grid_simple"))

# Section 7 cut to half its stream, the message's lengths mended.
message = bytearray(coded(field(180 * 40, 9), 16, decimal=2))
start, length = sections(message)[7]
keep = 5 + (length - 5) // 2
cut = message[: start + keep] + message[start + length :]
struct.pack_into(">IB", cut, start, keep, 7)
struct.pack_into(">Q", cut, 8, len(cut))
open("cut.grib2", "wb").write(cut)
open("whole.grib2", "wb").write(message)

# One message of two fields: sections 4 to 7 again, the second field's
# bitmap the first's (indicator 254).
message = coded(field(1800, 11), 16, decimal=1, bitmap=True, columns=1800)
found = sections(message)
four, (six, six_length) = found[4][0], found[6]
again = message[four:six] + struct.pack(">IBB", 6, 6, 254) + message[six + six_length : -4]
two = bytearray(message[:-4] + again + b"7777")
struct.pack_into(">Q", two, 8, len(two))
open("two.grib2", "wb").write(two)
np.save("expected_two.npy", np.array(eccodes_rows("two.grib2") * 2))

for name in ["coded", "constant", "sfc", "ml", "whole"]:
    np.save(f"expected_{name}.npy", np.array(eccodes_rows(f"{name}.grib2")))
PY

# The listing: a line a message, in order, at the bytes where each begins,
# with section 5's coding and a clean end.
run_zerik grib2 coded.grib2 >coded.txt 2>coded.err || fail "listing: exit status not 0: $(cat coded.err)"
[ -s coded.err ] && fail "listing: standard error: $(cat coded.err)"
check coded.txt "$(cat offsets.txt)" <<'PY' || fail "listing: see above"
import re, sys
lines = open(sys.argv[1]).read().splitlines()
offsets = [int(o) for o in sys.argv[2].split()]
assert len(lines) == 6, lines
for number, (line, offset, bits, d, bitmap) in enumerate(zip(
        lines, offsets, [8, 12, 16, 16, 24, 32], [0, 1, 2, -1, 3, 2],
        [False, False, False, True, False, False]), 1):
    assert line.startswith(f"coded.grib2: message {number} at byte {offset}: "), line
    assert f" {bits} bits, ccsds flags 14, block size 32, rsi 128," in line, line
    assert f", D {d}, {'bitmap' if bitmap else 'no bitmap'}, end clean: " in line, line
    points = 7201 - (7201 + 6) // 7 if bitmap else 7201
    assert re.search(f": 7201 points, .* {points} samples \\({points} complete\\)", line), line
PY

# --json: an object a message whose keys are ecCodes' own; a file that
# fails is an object too, and the others go on.
run_zerik grib2 --json coded.grib2 grib1.grib constant.grib2 >coded.json 2>json.err
[ $? = 1 ] || fail "--json with a GRIB1 file: exit status not 1"
check coded.json coded.grib2 constant.grib2 <<'PY' || fail "--json: see above"
import json, sys
import eccodes
objects = [json.loads(line) for line in open(sys.argv[1])]
assert [(o["path"], o["message"], o["status"]) for o in objects] == \
    [("coded.grib2", n, "ok") for n in range(1, 7)] + [("grib1.grib", 1, "failed"),
                                                      ("constant.grib2", 1, "ok")], objects
assert objects[6]["error"] == "message 1 at byte 0: GRIB edition 1; only edition 2 is read"
assert objects[6]["points"] is None and objects[6]["end"] is None
keys = {"points": "numberOfDataPoints", "coded_values": "numberOfValues",
        "bits_per_value": "bitsPerValue", "ccsds_flags": "ccsdsFlags",
        "block_size": "ccsdsBlockSize", "rsi": "ccsdsRsi",
        "reference_value": "referenceValue", "binary_scale_factor": "binaryScaleFactor",
        "decimal_scale_factor": "decimalScaleFactor", "bitmap": "bitmapPresent"}
ok = [o for o in objects if o["status"] == "ok"]
handles = []
for path in sys.argv[2:]:
    with open(path, "rb") as file:
        while (handle := eccodes.codes_grib_new_from_file(file)) is not None:
            handles.append(handle)
assert len(handles) == len(ok)
for o, handle in zip(ok, handles):
    for ours, theirs in keys.items():
        expected = eccodes.codes_get(handle, theirs)
        assert o[ours] == (bool(expected) if ours == "bitmap" else expected), (ours, o, expected)
    if o["bits_per_value"]:
        assert o["end"] == "clean" and o["complete_samples"] == o["coded_values"], o
        assert o["bits_used"] + o["bits_left"] == 8 * o["bytes"], o
    else:  # a constant field has no stream
        assert o["samples"] is None and o["end"] is None, o
    eccodes.codes_release(handle)
PY

# npy: the values to the last bit, one row a message (a single message is
# one row alone); csv: a line a message, of any length.
run_zerik grib2 -q --format npy -o coded.npy coded.grib2 >/dev/null || fail "npy: exit status not 0"
run_zerik grib2 -q --format npy -o sfc.npy sfc.grib2 >/dev/null || fail "npy of one message: exit status not 0"
run_zerik grib2 -q --format csv -o all.csv coded.grib2 constant.grib2 ml.grib2 >/dev/null ||
    fail "csv: exit status not 0"
run_zerik grib2 --format csv -o - constant.grib2 ml.grib2 >piped.csv || fail "csv to a pipe: exit status not 0"
check <<'PY' || fail "npy/csv values: see above"
import numpy as np
def same(ours, theirs, what):
    assert ours.dtype == np.float64 and ours.shape == theirs.shape, (what, ours.shape, theirs.shape)
    assert np.array_equal(ours, theirs, equal_nan=True), what
same(np.load("coded.npy"), np.load("expected_coded.npy"), "coded.npy")
same(np.load("sfc.npy"), np.load("expected_sfc.npy")[0], "sfc.npy: shape (points,)")
rows = [np.array(line.split(","), dtype=np.float64) for line in open("all.csv").read().splitlines()]
expected = list(np.load("expected_coded.npy")) + [np.load(f"expected_{n}.npy")[0] for n in ["constant", "ml"]]
assert len(rows) == len(expected) == 8, len(rows)
for number, (row, values) in enumerate(zip(rows, expected)):
    same(row, values, f"all.csv line {number + 1}")
assert open("piped.csv").read().splitlines() == open("all.csv").read().splitlines()[6:]
PY

run_zerik grib2 --format npy -o two.npy two.grib2 >two.txt || fail "two fields: exit status not 0"
{ has two.txt '^two.grib2: message 1 field 1 of 2 at byte 0: 1800 points, .*, bitmap, end clean' &&
    has two.txt '^two.grib2: message 1 field 2 of 2 at byte 0: 1800 points, .*, bitmap, end clean'; } ||
    fail "two fields: $(cat two.txt)"
check <<'PY' || fail "two fields' values: see above"
import numpy as np
assert np.array_equal(np.load("two.npy"), np.load("expected_two.npy"), equal_nan=True)
PY

# The names from a list, and standard input.
printf 'sfc.grib2\nml.grib2\n' >list.txt
run_zerik grib2 --files-from list.txt >list.txt.out || fail "--files-from: exit status not 0"
{ has list.txt.out '^sfc.grib2: message 1 at byte 0: 13280 points' &&
    has list.txt.out '^ml.grib2: message 1 at byte 0: 13280 points'; } || fail "--files-from: $(cat list.txt.out)"
run_zerik grib2 - <sfc.grib2 >stdin.txt || fail "standard input: exit status not 0"
has stdin.txt '^-: message 1 at byte 0: 13280 points' || fail "standard input: $(cat stdin.txt)"

# npy takes one point count: the message that differs is named, nothing is
# written.
run_zerik grib2 -q --format npy -o mixed.npy coded.grib2 constant.grib2 >/dev/null 2>mixed.err
[ $? = 1 ] || fail "npy of different point counts: exit status not 1"
has mixed.err '^zerik: mixed.npy: not written: message 1 of constant.grib2 has 1800 points, message 1 of coded.grib2 has 7201' ||
    fail "npy of different point counts: $(cat mixed.err)"
[ -e mixed.npy ] && fail "npy of different point counts: written"

# Other editions and templates are named; the other files go on; the
# values of a run with a failed file are not written.
run_zerik grib2 grib1.grib simple.grib2 sfc.grib2 spectral.grib2 absent.grib2 >others.txt 2>others.err
[ $? = 1 ] || fail "other editions and templates: exit status not 1"
cat >others.expected <<'EOF'
zerik: grib1.grib: message 1 at byte 0: GRIB edition 1; only edition 2 is read
zerik: simple.grib2: message 1 at byte 0: data representation template 5.0 (grid point simple packing); only 5.42 (CCSDS) is read
zerik: spectral.grib2: message 1 at byte 0: data representation template 5.51 (spectral complex packing); only 5.42 (CCSDS) is read
zerik: absent.grib2: no such file
EOF
tr -d '\r' <others.err >others.lines
diff others.expected others.lines >/dev/null || fail "other editions and templates: $(diff others.expected others.lines)"
has others.txt '^sfc.grib2: message 1 at byte 0: 13280 points, 16 bits' || fail "the file after a GRIB1 one: $(cat others.txt)"
run_zerik grib2 -q --format csv -o failed.csv sfc.grib2 simple.grib2 >/dev/null 2>failed.err
[ $? = 1 ] || fail "values with a failed file: exit status not 1"
has failed.err '^zerik: failed.csv: not written, since not every message was read$' || fail "values with a failed file: $(cat failed.err)"
[ -e failed.csv ] && fail "values with a failed file: written"
printf 'no message here' >nothing.grib2
run_zerik grib2 nothing.grib2 2>nothing.err
{ [ $? = 1 ] && has nothing.err '^zerik: nothing.grib2: no GRIB message in it$'; } || fail "a file without messages: $(cat nothing.err)"

# A stream cut short: a warning, not a failure; the values it gave are the
# whole stream's, the rest NaN.
run_zerik grib2 --json --format npy -o cut.npy cut.grib2 >cut.json 2>cut.err || fail "a cut stream: exit status not 0"
has cut.err '^zerik: cut.grib2: message 1 at byte 0: warning: the stream ends inside a block: truncated or damaged; its last [0-9]* values are NaN$' ||
    fail "a cut stream: $(cat cut.err)"
check <<'PY' || fail "a cut stream's values: see above"
import json
import numpy as np
(o,) = [json.loads(line) for line in open("cut.json")]
assert o["end"] == "truncated" and o["warning"].startswith("the stream ends inside"), o
good = o["complete_samples"]
ours, whole = np.load("cut.npy"), np.load("expected_whole.npy")[0]
assert 0 < good < ours.size and np.array_equal(ours[:good], whole[:good]), good
assert np.isnan(ours[good:]).all()
PY
run_zerik grib2 -q cut.grib2 >/dev/null 2>quiet.err
[ -s quiet.err ] && fail "a cut stream with -q: $(cat quiet.err)"

# Damaged files: cut anywhere, or a byte of a header changed, each is read
# or fails with a message, never a crash (the sanitizer build watches the
# reads). The reading is the same on every platform: not under Wine, where
# each of these hundreds of runs takes a tenth of a second.
[ "${WINDOWS:-0}" = 1 ] || check <<'PY'
import struct
data = open("two.grib2", "rb").read()
for length in list(range(0, 200, 3)) + list(range(200, len(data), 97)):
    open(f"cut_{length}.grib2", "wb").write(data[:length])
# Each byte of section 0 and of every section's header, and of sections 3,
# 5 and 6, set to 0 and to 255.
for at in range(0, 300):
    for value in (0, 255):
        changed = bytearray(data)
        changed[at] = value
        open(f"changed_{at}_{value}.grib2", "wb").write(changed)
PY
stride=${STRIDE:-1} n=0
for file in cut_*.grib2 changed_*.grib2; do
    [ -e "$file" ] || continue
    n=$((n + 1))
    [ $((n % stride)) = 0 ] || continue
    run_zerik grib2 -q --json --format csv -o damaged.csv "$file" >/dev/null 2>damaged.err
    status=$?
    rm -f damaged.csv
    if [ $status -gt 1 ] || { [ $status = 1 ] && ! has damaged.err '^zerik: '; }; then
        fail "damaged file $file: exit status $status: $(head -c 300 damaged.err)"
        break
    fi
done

# The output: an existing file is kept unless -f; an input is never
# written over; a device is written through.
echo keep >kept.npy
run_zerik grib2 -q --format npy -o kept.npy sfc.grib2 >/dev/null 2>kept.err
{ [ $? = 1 ] && [ "$(cat kept.npy)" = keep ]; } || fail "an existing output replaced without -f"
has kept.err '^zerik: cannot write kept.npy: it exists: not replaced (give -f to replace it)$' || fail "an existing output: $(cat kept.err)"
{ run_zerik grib2 -qf --format npy -o kept.npy sfc.grib2 >/dev/null && cmp -s kept.npy sfc.npy; } ||
    fail "-f: the output not replaced"
run_zerik grib2 -qf --format csv -o sfc.grib2 ml.grib2 sfc.grib2 >/dev/null 2>over.err
{ [ $? = 2 ] && cmp -s sfc.grib2 "$samples/gg_sfc_grib2.tmpl"; } || fail "an output over an input: $(cat over.err)"
has over.err '^zerik: -o sfc.grib2 would write the values over the input sfc.grib2$' || fail "an output over an input: $(cat over.err)"
if [ "${WINDOWS:-0}" != 1 ]; then
    { run_zerik grib2 -q --format npy -o /dev/null sfc.grib2 >/dev/null && [ -c /dev/null ]; } ||
        fail "-o /dev/null: not written through"
fi

# Usage errors, before anything is read.
for args in "-o x.npy sfc.grib2" "--format npy sfc.grib2" "--format raw -o x sfc.grib2" \
    "--json --format csv -o - sfc.grib2" "--lci 34 sfc.grib2" ""; do
    # shellcheck disable=SC2086 # the words of each case
    run_zerik grib2 $args >/dev/null 2>usage.err
    { [ $? = 2 ] && has usage.err "^Try 'zerik --help'"; } || fail "zerik grib2 $args: not a usage error: $(cat usage.err)"
done

[ $failed = 0 ] && echo "PASS: grib2 listing, JSON, values, errors, outputs"
exit $failed
