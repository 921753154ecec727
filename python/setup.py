"""Builds the package with its own ZerikCore inside it.

`pip install ./python`, a wheel or an sdist built from this folder compile
the decoder's sources into zerik/libZerikCore.so.N (zerik/ZerikCore.dll on
Windows), where the package looks first: the installed package decodes with
no system library and no environment variable. The library is loaded with
ctypes, so it is a plain shared library, not an extension module, and the
wheel serves every Python 3 of its platform.

In the repository the decoder lies beside this folder (../decoder); an sdist
carries a copy of it. Which files make ZerikCore is read from the decoder's
own CMakeLists.txt, so that the two builds never disagree on the sources.

ZERIK_BUNDLE_LIBRARY=0 builds the package alone, for a system that installs
ZerikCore itself (the Debian package python3-zerik, over libzerik6).
"""

import os
import re
import shutil
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.sdist import sdist

HERE = Path(__file__).resolve().parent


def decoder_folder():
    for candidate in (HERE / "decoder", HERE.parent / "decoder"):
        if (candidate / "CMakeLists.txt").is_file() and (candidate / "include").is_dir():
            return candidate
    raise SystemExit(
        f"zerik: the decoder's sources are neither in {HERE / 'decoder'} nor in "
        f"{HERE.parent / 'decoder'}: build from the repository or from an sdist of it"
    )


def cmake_list(text, pattern, what):
    found = re.search(pattern, text)
    if found is None:
        raise SystemExit(f"zerik: the decoder's CMakeLists.txt no longer names {what}")
    return found.group(1).split()


def core_sources(decoder):
    """The stages and the quiet door: the objects of CMake's ZerikCore."""
    text = (decoder / "CMakeLists.txt").read_text()
    stages = cmake_list(text, r"set\(zerik_stage_sources\s+([^)]*)\)", "zerik_stage_sources")
    door = cmake_list(text, r"add_library\(zerik_quiet_door\s+OBJECT\s+([^)]*)\)", "zerik_quiet_door")
    return [str(decoder / source) for source in stages + door]


def header_major(decoder):
    text = (decoder / "include" / "zerik_core.h").read_text()
    return int(cmake_list(text, r"#define ZERIK_VERSION_MAJOR (\d+)", "ZERIK_VERSION_MAJOR")[0])


def mirrored_major():
    text = (HERE / "zerik" / "_library.py").read_text()
    return int(re.search(r"^ABI_MAJOR = (\d+)", text, re.M).group(1))


def library_file_name(major):
    """What zerik/_library.py looks for beside the package."""
    if sys.platform == "win32":
        return "ZerikCore.dll"
    if sys.platform == "darwin":
        return f"libZerikCore.{major}.dylib"
    return f"libZerikCore.so.{major}"


class build_shared_library(build_ext):
    """build_ext for a plain shared library: named as the loader wants it,
    exporting what the export macro marks, no module init function."""

    def get_source_files(self):
        return []  # for the file lists: the sdist carries the decoder by itself

    def get_export_symbols(self, ext):
        return []

    def get_ext_filename(self, fullname):
        package, _, _ = fullname.rpartition(".")
        return os.path.join(*package.split("."), library_file_name(mirrored_major()))

    def build_extension(self, ext):
        # Named here, not in setup(): setuptools wants the sources of its
        # file lists under this folder, and the repository's are beside it.
        ext.sources = core_sources(decoder_folder())
        if self.compiler.compiler_type == "msvc":
            ext.extra_compile_args = ["/std:c++20", "/O2", "/EHsc"]
        else:
            # The library throws and catches nothing and exports only what
            # its macro marks, as CMake builds it.
            ext.extra_compile_args = [
                "-std=c++20", "-O2", "-g0", "-fvisibility=hidden", "-fvisibility-inlines-hidden",
                "-fno-exceptions", "-fno-rtti",
            ]
            if sys.platform.startswith("linux"):
                # A source that CMake builds into ZerikCore and this list
                # misses fails here, not when the package is imported.
                ext.extra_link_args = ["-Wl,-z,defs", "-Wl,--as-needed", "-Wl,-z,now"]
        super().build_extension(ext)


class sdist_with_decoder(sdist):
    """An sdist that builds anywhere: it carries the decoder's sources and
    the project's licence."""

    def make_release_tree(self, base_dir, files):
        super().make_release_tree(base_dir, files)
        decoder = decoder_folder()
        target = Path(base_dir) / "decoder"
        if decoder != target.resolve():
            shutil.rmtree(target, ignore_errors=True)
            target.mkdir()
            shutil.copy2(decoder / "CMakeLists.txt", target)
            for folder in ("include", "src"):
                shutil.copytree(decoder / folder, target / folder)
        licence = license_file()
        if licence.parent != Path(base_dir).resolve():
            shutil.copy2(licence, Path(base_dir) / "LICENSE")


def license_file():
    for candidate in (HERE / "LICENSE", HERE.parent / "LICENSE"):
        if candidate.is_file():
            return candidate
    raise SystemExit("zerik: no LICENSE beside the package or in the repository")


def extensions():
    if os.environ.get("ZERIK_BUNDLE_LIBRARY", "1") == "0":
        return []
    decoder = decoder_folder()
    if header_major(decoder) != mirrored_major():
        raise SystemExit(
            f"zerik: the decoder is ZerikCore {header_major(decoder)}, and zerik/_library.py "
            f"mirrors the records of version {mirrored_major()}"
        )
    return [
        Extension(
            "zerik.ZerikCore",
            sources=[],
            include_dirs=[str(decoder / "include"), str(decoder / "src")],
            define_macros=[("ZERIK_CORE_BUILDING_LIBRARY", None), ("NDEBUG", None)],
            language="c++",
        )
    ]


try:
    from wheel.bdist_wheel import bdist_wheel

    class bdist_wheel_any_python(bdist_wheel):
        """ctypes, not the C API: one wheel for every Python 3 of a platform."""

        @property
        def license_paths(self):
            return [str(license_file())]  # the repository's, outside this folder

        def get_tag(self):
            python, abi, platform = super().get_tag()
            if self.root_is_pure:
                return python, abi, platform
            return "py3", "none", platform

    wheel_command = {"bdist_wheel": bdist_wheel_any_python}
except ImportError:
    wheel_command = {}

setup(
    ext_modules=extensions(),
    cmdclass={"build_ext": build_shared_library, "sdist": sdist_with_decoder, **wheel_command},
)
