"""Where the package finds ZerikCore: each case runs a fresh interpreter with
an environment of its own."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import zerik
from zerik import _library as lib

PACKAGE = Path(zerik.__file__).parent
BUILT = Path(zerik.library_path()).resolve()
SONAME = "libZerikCore.so.7"

pytestmark = pytest.mark.skipif(sys.platform != "linux", reason="the search of a Linux system")


def run(code, package_parent, **environment):
    env = {key: value for key, value in os.environ.items()
           if key not in ("ZERIK_LIBRARY", "LD_LIBRARY_PATH")}
    env.update(environment, PYTHONPATH=str(package_parent))  # and the working directory
    return subprocess.run(
        [sys.executable, "-c", "import zerik\n" + code], env=env, cwd=package_parent,
        capture_output=True, text=True,
    )


@pytest.fixture
def package_copy(tmp_path):
    """A copy of the package with nothing beside it."""
    shutil.copytree(PACKAGE, tmp_path / "zerik", ignore=shutil.ignore_patterns("__pycache__", "*.so*"))
    return tmp_path


def system_has_zerik_core():
    # In a fresh process: this one has ZerikCore loaded, which the dynamic
    # loader would hand out again by its SONAME.
    env = {key: value for key, value in os.environ.items() if key != "LD_LIBRARY_PATH"}
    probe = f"import ctypes; ctypes.CDLL({SONAME!r})"
    return subprocess.run([sys.executable, "-c", probe], env=env, capture_output=True).returncode == 0


def test_the_environment_variable_names_the_library(package_copy):
    found = run("print(zerik.library_path())", package_copy, ZERIK_LIBRARY=str(BUILT))
    assert found.stdout.strip() == str(BUILT)


def test_the_environment_variable_is_not_a_hint(package_copy, tmp_path):
    absent = tmp_path / "absent.so"
    failed = run("zerik.version()", package_copy, ZERIK_LIBRARY=str(absent),
                 LD_LIBRARY_PATH=str(BUILT.parent))
    assert failed.returncode != 0
    assert "LibraryError" in failed.stderr and str(absent) in failed.stderr


def test_a_library_beside_the_package_comes_before_the_system(package_copy):
    beside = package_copy / "zerik" / SONAME
    shutil.copy(BUILT, beside)
    found = run("print(zerik.library_path())", package_copy, LD_LIBRARY_PATH=str(BUILT.parent))
    assert found.stdout.strip() == str(beside)


def test_the_system_search_path_finds_the_soname(package_copy):
    found = run("print(zerik.library_path(), zerik.version())", package_copy,
                LD_LIBRARY_PATH=str(BUILT.parent))
    assert found.stdout.split() == [SONAME, zerik.__version__]


def test_an_explicit_path_is_used(package_copy):
    found = run(f"print(zerik.load_library({str(BUILT)!r}), zerik.library_path())", package_copy)
    assert found.stdout.split() == [str(BUILT)] * 2


def test_the_narrating_library_is_not_taken_for_zerik_core(package_copy):
    narrating = BUILT.parent / "libZerik.so.6"
    failed = run("zerik.version()", package_copy, ZERIK_LIBRARY=str(narrating))
    assert "is not ZerikCore" in failed.stderr


@pytest.mark.skipif(system_has_zerik_core(), reason="ZerikCore is installed on this system")
def test_no_library_anywhere_says_where_it_looked(package_copy):
    failed = run("zerik.decode(b'', 17)", package_copy)
    assert "ZerikCore not found" in failed.stderr and "ZERIK_LIBRARY" in failed.stderr
    assert str(package_copy / "zerik" / SONAME) in failed.stderr
    # and importing alone needs no library
    assert run("", package_copy).returncode == 0


class _FakeCore:
    """What ctypes.CDLL gives for a library of the right functions and the
    given version."""

    def __init__(self, version):
        for name in lib._PROTOTYPES:
            setattr(self, name, lambda *arguments: 0)
        self.zerik_version = lambda: version.encode("ascii")


@pytest.mark.parametrize(
    "version, accepted",
    [
        (f"{lib.ABI_MAJOR}.0.0", True),
        (f"{lib.ABI_MAJOR}.12.3", True),
        (f"{lib.ABI_MAJOR + 1}.0.0", False),
        (f"{lib.ABI_MAJOR - 1}.9.9", False),
        (f"{lib.ABI_MAJOR}0.1.0", False),  # the same first digit is not the same major version
        (f"1{lib.ABI_MAJOR}.1.0", False),
    ],
)
def test_only_the_major_version_the_package_mirrors_is_accepted(monkeypatch, version, accepted):
    monkeypatch.setattr(lib.ctypes, "CDLL", lambda path: _FakeCore(version))
    if accepted:
        assert isinstance(lib._open("libZerikCore.so.x"), _FakeCore)
    else:
        with pytest.raises(zerik.LibraryError, match=f"is ZerikCore {version}; this package needs"):
            lib._open("libZerikCore.so.x")
