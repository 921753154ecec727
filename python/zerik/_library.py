"""Finding and loading ZerikCore, and its C declarations in ctypes.

The records and constants below mirror decoder/include/zerik_core.h field for
field; tests/test_layout.py holds them against the header and the library.

ctypes, not an extension module: nothing to compile at install time, one
package for every Python version, and a foreign call through ctypes.CDLL
releases the GIL, so threads decode in parallel.
"""

import ctypes
import ctypes.util
import os
import sys
import threading

ABI_MAJOR = 7  # the major version whose records this module mirrors

OK = 0
E_NO_BLOCK_SIZE = -1
E_NO_REF_INTERVAL = -2
E_BAD_PARAMS = -3
E_BAD_ARGUMENT = -4
E_NO_MEMORY = -5

END_CLEAN = 0
END_TRUNCATED = 1
END_CAPACITY = 2

OPTION_ZERO_BLOCK = 0
OPTION_SECOND_EXTENSION = 1
OPTION_SPLIT_K0 = 2
OPTION_SPLIT_K_MAX = 29
OPTION_NO_COMPRESSION = 32
OPTION_COUNT = 33

# zerik_params.flags (ZERIK_3BYTE: a Python name cannot begin with a digit)
SIGNED = 1
THREE_BYTE = 2
MSB = 4
PREPROCESS = 8
RESTRICTED = 16
PAD_RSI = 32

PACKET_SAMPLES = 32768
PACKET_BYTES = 65536

SZIP_MSB = 16
SZIP_NN = 32


class zerik_params(ctypes.Structure):
    _fields_ = [
        ("block_size", ctypes.c_uint32),
        ("ref_interval", ctypes.c_uint32),
        ("segment_size", ctypes.c_uint32),
        ("compression_mode", ctypes.c_uint32),
        ("resolution", ctypes.c_uint32),
        ("flags", ctypes.c_uint32),
    ]


class zerik_report(ctypes.Structure):
    _fields_ = [
        ("samples", ctypes.c_size_t),
        ("complete_samples", ctypes.c_size_t),
        ("blocks", ctypes.c_size_t),
        ("references", ctypes.c_size_t),
        ("option_blocks", ctypes.c_size_t * OPTION_COUNT),
        ("bits_used", ctypes.c_uint64),
        ("bits_left", ctypes.c_uint64),
        ("end", ctypes.c_int),
    ]


class zerik_block(ctypes.Structure):
    _fields_ = [
        ("bit_offset", ctypes.c_uint64),
        ("option", ctypes.c_uint32),
        ("k", ctypes.c_uint32),
        ("samples", ctypes.c_uint32),
        ("reference", ctypes.c_uint32),
    ]


class zerik_szip_params(ctypes.Structure):
    _fields_ = [
        ("options_mask", ctypes.c_uint32),
        ("pixels_per_block", ctypes.c_uint32),
        ("bits_per_pixel", ctypes.c_uint32),
        ("pixels_per_scanline", ctypes.c_uint32),
    ]


# The text arrives as a pointer and a length, not terminated: c_void_p keeps
# ctypes from reading it as a C string.
zerik_narrate_fn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)

_PROTOTYPES = {
    "zerik_params_from_lci": (ctypes.c_int, [ctypes.c_uint32, ctypes.POINTER(zerik_params)]),
    "zerik_lci_for": (
        ctypes.c_int,
        [ctypes.c_uint32, ctypes.c_uint32, ctypes.c_uint32, ctypes.POINTER(ctypes.c_uint32)],
    ),
    "zerik_decode": (
        ctypes.c_int,
        [
            ctypes.c_void_p,
            ctypes.c_size_t,
            ctypes.POINTER(zerik_params),
            ctypes.c_void_p,
            ctypes.c_size_t,
            ctypes.POINTER(zerik_report),
        ],
    ),
    "zerik_decode_narrated": (
        ctypes.c_int,
        [
            ctypes.c_void_p,
            ctypes.c_size_t,
            ctypes.POINTER(zerik_params),
            ctypes.c_void_p,
            ctypes.c_size_t,
            ctypes.POINTER(zerik_report),
            zerik_narrate_fn,
            ctypes.c_void_p,
        ],
    ),
    "zerik_blocks": (
        ctypes.c_int,
        [
            ctypes.c_void_p,
            ctypes.c_size_t,
            ctypes.POINTER(zerik_params),
            ctypes.c_size_t,
            ctypes.POINTER(zerik_block),
            ctypes.c_size_t,
            ctypes.POINTER(ctypes.c_size_t),
            ctypes.POINTER(zerik_report),
        ],
    ),
    "zerik_sample_bytes": (ctypes.c_size_t, [ctypes.POINTER(zerik_params)]),
    "zerik_decode_bytes": (
        ctypes.c_int,
        [
            ctypes.c_void_p,
            ctypes.c_size_t,
            ctypes.POINTER(zerik_params),
            ctypes.c_void_p,
            ctypes.c_size_t,
            ctypes.POINTER(zerik_report),
        ],
    ),
    "zerik_szip_decode": (
        ctypes.c_int,
        [
            ctypes.c_void_p,
            ctypes.c_size_t,
            ctypes.POINTER(zerik_szip_params),
            ctypes.c_int,
            ctypes.c_void_p,
            ctypes.c_size_t,
            ctypes.POINTER(ctypes.c_size_t),
            ctypes.POINTER(zerik_report),
        ],
    ),
    "zerik_index": (
        ctypes.c_int,
        [
            ctypes.c_void_p,
            ctypes.c_size_t,
            ctypes.POINTER(zerik_params),
            ctypes.POINTER(ctypes.c_uint64),
            ctypes.c_size_t,
            ctypes.POINTER(ctypes.c_size_t),
            ctypes.POINTER(zerik_report),
        ],
    ),
    "zerik_decode_range": (
        ctypes.c_int,
        [
            ctypes.c_void_p,
            ctypes.c_size_t,
            ctypes.POINTER(zerik_params),
            ctypes.POINTER(ctypes.c_uint64),
            ctypes.c_size_t,
            ctypes.c_uint64,
            ctypes.c_void_p,
            ctypes.c_size_t,
            ctypes.POINTER(zerik_report),
        ],
    ),
    "zerik_stream_new": (
        ctypes.c_int,
        [ctypes.POINTER(zerik_params), ctypes.POINTER(ctypes.c_void_p)],
    ),
    "zerik_stream_decode": (
        ctypes.c_int,
        [
            ctypes.c_void_p,
            ctypes.c_void_p,
            ctypes.c_size_t,
            ctypes.POINTER(ctypes.c_size_t),
            ctypes.c_void_p,
            ctypes.c_size_t,
            ctypes.POINTER(ctypes.c_size_t),
            ctypes.c_int,
        ],
    ),
    "zerik_stream_report": (ctypes.c_int, [ctypes.c_void_p, ctypes.POINTER(zerik_report)]),
    "zerik_stream_free": (None, [ctypes.c_void_p]),
    "zerik_status_text": (ctypes.c_char_p, [ctypes.c_int]),
    "zerik_end_text": (ctypes.c_char_p, [ctypes.c_int]),
    "zerik_version": (ctypes.c_char_p, []),
}


class LibraryError(OSError):
    """ZerikCore could not be found or loaded, or is of another major version."""


def _file_names():
    if sys.platform == "win32":
        return ["ZerikCore.dll"]
    if sys.platform == "darwin":
        return [f"libZerikCore.{ABI_MAJOR}.dylib"]
    return [f"libZerikCore.so.{ABI_MAJOR}"]


def candidates():
    """Where the library is looked for, in order: ZERIK_LIBRARY alone when it
    is set; otherwise beside this package, then the system's search path."""
    explicit = os.environ.get("ZERIK_LIBRARY")
    if explicit:
        return [explicit]
    here = os.path.dirname(os.path.abspath(__file__))
    found = [os.path.join(here, name) for name in _file_names()]
    if sys.platform != "win32":
        found += _file_names()  # the dynamic loader's own search: ld.so.cache, LD_LIBRARY_PATH
    system = ctypes.util.find_library("ZerikCore")  # on Windows, a search of PATH
    if system and system not in found:
        found.append(system)
    return found


def _open(path):
    library = ctypes.CDLL(path)
    try:
        for name, (restype, argtypes) in _PROTOTYPES.items():
            function = getattr(library, name)
            function.restype = restype
            function.argtypes = argtypes
    except AttributeError as missing:
        raise LibraryError(f"{path} is not ZerikCore: {missing}") from None
    version = library.zerik_version().decode("ascii")
    if version.split(".")[0] != str(ABI_MAJOR):
        raise LibraryError(
            f"{path} is ZerikCore {version}; this package needs version {ABI_MAJOR}.x"
        )
    return library


_lock = threading.Lock()
_loaded = None  # (library, path)


def _load_locked(path):
    global _loaded
    tried = [os.fspath(path)] if path is not None else candidates()
    failures = []
    for candidate in tried:
        try:
            library = _open(candidate)
        except LibraryError:
            raise
        except OSError as error:
            failures.append(f"  {candidate}: {error}")
            continue
        _loaded = (library, candidate)
        return candidate
    raise LibraryError(
        "ZerikCore not found; set ZERIK_LIBRARY to its path, or install it "
        "(Debian: libzerikcore7). Tried:\n" + "\n".join(failures)
    )


def load(path=None):
    """Loads ZerikCore from `path`, or from the first of candidates() that
    loads, and uses it from then on. Returns the path it was loaded from."""
    with _lock:
        return _load_locked(path)


def _current():
    loaded = _loaded
    if loaded is None:
        with _lock:
            if _loaded is None:
                _load_locked(None)
            loaded = _loaded
    return loaded


def library():
    """The loaded ZerikCore, loaded on first use."""
    return _current()[0]


def path():
    """The path ZerikCore was loaded from, loading it on first use."""
    return _current()[1]
