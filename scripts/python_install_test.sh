#!/usr/bin/env bash
# The Python package as a user installs it: a fresh virtual environment over
# Debian's packages, `pip install --no-build-isolation ./python` from a copy
# of the sources, then the shipped example decoded by the installed package
# exactly into the samples that libaec's decoder gives.
#   scripts/python_install_test.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh cmake g++ make libaec-tools python3-numpy python3-setuptools \
    python3-wheel python3-venv
build=${1:-build/python-install}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZERIK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target ZerikCore >/dev/null
library=$(cd "$build/lib" && pwd)/libZerikCore.so.7
example=$(pwd)/examples/random_walk_j16_r64.aec

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r python "$work/source" # pip builds inside the source tree: keep ours clean
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
"$work/venv/bin/python3" -m pip install --no-build-isolation --no-index -q "$work/source"
aec -d -n 16 -j 16 -r 64 "$example" "$work/expected.raw"

cd "$work" # not beside the sources: the installed package is the one imported
ZERIK_LIBRARY=$library "$work/venv/bin/python3" - "$example" "$work/expected.raw" <<'PYTHON'
import sys
import numpy
import zerik

assert zerik.__file__.startswith(sys.prefix), zerik.__file__
samples, report = zerik.decode_with_report(open(sys.argv[1], "rb").read(), lci=34)
expected = numpy.fromfile(sys.argv[2], dtype="<u2")
assert numpy.array_equal(samples, expected), "the samples differ from libaec's"
print(f"zerik {zerik.__version__} from {zerik.__file__}, ZerikCore {zerik.version()}:",
      f"{report.samples} samples, ended {report.end}, identical to libaec's")
PYTHON
