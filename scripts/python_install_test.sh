#!/usr/bin/env bash
# The Python package as users install it, offline, from a copy of the
# repository as a clone has it (so nothing built here leaks in), each time
# into a fresh virtual environment, with no ZERIK_LIBRARY, no LD_LIBRARY_PATH
# and no ZerikCore of the system's:
#   1. `pip install ./python` with Debian's python3 and pip's own build
#      isolation (setuptools and wheel from Debian's python-wheels);
#   2. the sdist built from python/, moved away from the repository, and
#      installed into a venv without the system's site-packages;
#   3. the wheel built from python/, installed the same way;
#   4. `pip install ./python` with a CPython built from source, as pyenv
#      builds them, where one is (PYENV_ROOT, ~/.pyenv), else said skipped.
# Each installed package must carry its own ZerikCore, load it, decode the
# shipped example into exactly the samples that libaec's decoder gives, and
# refuse an LCI over 255. NumPy comes from Debian (PyPI cannot be reached):
# a venv without the system's site-packages sees Debian's numpy alone,
# through a .pth file.
#   scripts/python_install_test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh g++ git libaec-tools python3-numpy python3-setuptools python3-wheel \
    python3-wheel-whl python3-venv python3-numcodecs
wheels=/usr/share/python-wheels # Debian's setuptools, wheel and pip as wheels
example=$(pwd)/examples/random_walk_j16_r64.aec

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The tracked files with this work tree's changes, as a clone would have them
# (outside git, the tree less its build folders).
mkdir "$work/repo"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard |
        tar --null --files-from=- --ignore-failed-read -cf - | tar -C "$work/repo" -xf -
else
    tar --exclude='./build*' --exclude='*.egg-info' -cf - . | tar -C "$work/repo" -xf -
fi
aec -d -n 16 -j 16 -r 64 "$example" "$work/expected.raw"
mkdir "$work/numpy"
ln -s /usr/lib/python3/dist-packages/numpy /usr/lib/python3/dist-packages/numpy-*info "$work/numpy/"

unset ZERIK_LIBRARY LD_LIBRARY_PATH PYTHONPATH
# venv NAME PYTHON [--system-site-packages]: a fresh venv; without the
# system's site-packages it sees Debian's numpy through a .pth file.
venv() {
    "$2" -m venv ${3:+"$3"} "$work/$1"
    if [ -z "${3:-}" ]; then
        site=$("$work/$1/bin/python3" -c 'import sysconfig; print(sysconfig.get_path("purelib"))')
        echo "$work/numpy" >"$site/debian_numpy.pth"
    fi
}

check() { # check VENV: the installed package decodes with its own library
    (cd "$work" && "$work/$1/bin/python3" - "$example" "$work/expected.raw") <<'PYTHON'
import os
import sys
import numpy
import zerik

here = os.path.dirname(zerik.__file__)
assert here.startswith(sys.prefix), zerik.__file__
assert os.path.dirname(zerik.library_path()) == here, zerik.library_path()
samples, report = zerik.decode_with_report(open(sys.argv[1], "rb").read(), lci=34)
expected = numpy.fromfile(sys.argv[2], dtype="<u2")
assert numpy.array_equal(samples, expected), "the samples differ from libaec's"
packet = open(sys.argv[1], "rb").read()
decoder = zerik.Decoder(lci=34)
pieces = [decoder.decode(packet[at : at + 1000]) for at in range(0, len(packet), 1000)]
streamed = numpy.concatenate(pieces + [decoder.flush()])
assert numpy.array_equal(streamed, expected), "the stream decoder's samples differ from libaec's"
try:
    zerik.decode(b"\0", 300)
    raise AssertionError("LCI 300 accepted")
except ValueError:
    pass
print(f"  Python {sys.version.split()[0]}: zerik {zerik.__version__} with ZerikCore",
      f"{zerik.version()} from {zerik.library_path()}: {report.samples} samples as libaec's")
try:
    import numcodecs  # where the venv sees Debian's
except ImportError:
    numcodecs = None
if numcodecs is not None:
    # The installed distribution's entry points give numcodecs the codecs by id.
    codec = numcodecs.get_codec({"id": "zerik_aec", "bits_per_sample": 16, "block_size": 16, "rsi": 64})
    decoded = codec.decode(open(sys.argv[1], "rb").read(), out=numpy.empty_like(expected))
    assert numpy.array_equal(decoded, expected), "zerik_aec's samples differ from libaec's"
    print(f"  numcodecs finds {type(codec).__module__}.{type(codec).__name__} by its id")
PYTHON
}

echo "1. pip install ./python, Debian's python3, build isolation"
venv debian /usr/bin/python3 --system-site-packages
(cd "$work/repo" && "$work/debian/bin/pip" install -q --no-index --find-links "$wheels" ./python)
check debian

echo "2. the sdist, away from the repository, into a venv of its own"
(cd "$work/repo/python" && /usr/bin/python3 -W ignore -c \
    'from setuptools import build_meta; build_meta.build_sdist("../../dist")' >/dev/null)
sdist=$(echo "$work"/dist/zerik-*.tar.gz)
tar -tzf "$sdist" >"$work/sdist.list"
grep -q '/decoder/src/core_api.cpp$' "$work/sdist.list" || { echo "the sdist lacks the decoder"; exit 1; }
grep -q '/LICENSE$' "$work/sdist.list" || { echo "the sdist lacks the licence"; exit 1; }
rm -rf "$work/repo/python/build" "$work/repo/python/zerik.egg-info"
mkdir "$work/away" && mv "$sdist" "$work/away/"
venv from-sdist /usr/bin/python3
"$work/from-sdist/bin/pip" install -q --no-index --find-links "$wheels" "$work/away/${sdist##*/}"
check from-sdist

echo "3. the wheel, into a venv of its own"
(cd "$work/repo" && "$work/debian/bin/pip" wheel -q --no-index --find-links "$wheels" --no-deps \
    -w "$work/wheel" ./python)
wheel=$(echo "$work"/wheel/zerik-*.whl)
case ${wheel##*/} in zerik-*-py3-none-linux_*.whl) ;; *)
    echo "the wheel ${wheel##*/} is not one for every Python 3"
    exit 1
    ;;
esac
/usr/bin/python3 - "$wheel" <<'PYTHON'
import sys
import zipfile

names = zipfile.ZipFile(sys.argv[1]).namelist()
for wanted in ("zerik/libZerikCore.so.", ".dist-info/LICENSE", ".dist-info/METADATA"):
    assert any(wanted in name for name in names), f"the wheel lacks {wanted}: {names}"
metadata = zipfile.ZipFile(sys.argv[1]).read(
    next(name for name in names if name.endswith("METADATA"))).decode()
for field in ("License: MIT", "Description-Content-Type: text/markdown", "# zerik"):
    assert field in metadata, f"the metadata lacks {field}"
PYTHON
venv from-wheel /usr/bin/python3
"$work/from-wheel/bin/pip" install -q --no-index "$wheel"
check from-wheel

echo "4. pip install ./python, a CPython built from source"
built=""
for root in "${PYENV_ROOT:-}" "$HOME/.pyenv"; do
    [ -n "$root" ] || continue
    for python in "$root"/versions/3.*/bin/python3; do
        [ -x "$python" ] || continue
        # Debian's numpy serves the same minor version only.
        [ "$("$python" -c 'import sys; print(sys.version_info[:2])')" = \
            "$(/usr/bin/python3 -c 'import sys; print(sys.version_info[:2])')" ] && built=$python
    done
done
if [ -z "$built" ]; then
    echo "  skipped: no CPython of Debian's python3's version under PYENV_ROOT or ~/.pyenv"
    exit 0
fi
venv pyenv "$built"
# Debian's setuptools wheel is patched for Debian's python: such a CPython
# builds with the setuptools its venv brings, and Debian's wheel package.
"$work/pyenv/bin/pip" install -q --no-index --find-links "$wheels" wheel
(cd "$work/repo" && "$work/pyenv/bin/pip" install -q --no-index --no-build-isolation ./python)
check pyenv
