"""The decoding calls: Python values in, ZerikCore's records out.

What ZerikCore refuses raises ZerikError with its status; what cannot reach
it (a value of the wrong type, an integer outside its C type, contradictory
arguments) raises TypeError or ValueError first.
"""

import ctypes
import enum
import operator
import os
import sys
from dataclasses import dataclass, replace
from typing import Dict

import numpy as np

from . import _library as lib

# zerik_params.flags: libaec's flag bits, GRIB2's ccsdsFlags
SIGNED, THREE_BYTE, MSB = lib.SIGNED, lib.THREE_BYTE, lib.MSB
PREPROCESS, RESTRICTED, PAD_RSI = lib.PREPROCESS, lib.RESTRICTED, lib.PAD_RSI

PACKET_CAPACITY = lib.PACKET_SAMPLES  # samples in one of this system's packets: what uncompress_data gives

OPTION_NAMES = (
    ("zero_block", "second_extension")
    + tuple(f"split_k{k}" for k in range(lib.OPTION_SPLIT_K_MAX + 1))
    + ("no_compression",)
)


class ZerikError(Exception):
    """ZerikCore refused a call; `status` is its ZERIK_E_ code, `text` its text."""

    def __init__(self, status):
        self.status = status
        self.text = status_text(status)
        super().__init__(self.text)

    def __reduce__(self):
        return (type(self), (self.status,))


class End(enum.IntEnum):
    """How a coded stream ended."""

    CLEAN = lib.END_CLEAN  # where a new block could begin: the rest is fill
    TRUNCATED = lib.END_TRUNCATED  # inside a block: the packet is truncated or damaged
    CAPACITY = lib.END_CAPACITY  # the capacity was reached with coded blocks left over

    def __str__(self):
        return self.name.lower()


@dataclass(frozen=True)
class Params:
    """The coding parameters of one stream (zerik_params)."""

    block_size: int  # J: samples per block
    ref_interval: int  # r: blocks per reference sample interval
    segment_size: int = 0  # 0: the reference interval (this system's packets); 64: libaec's
    compression_mode: int = 0  # LCI bit 7, reported only
    resolution: int = 16  # n: bits per sample, 1 to 32
    flags: int = PREPROCESS  # ZERIK_ flags, libaec's

    @property
    def bits(self):
        """n, the bits per sample (resolution 0 means 16)."""
        return self.resolution or 16


@dataclass(frozen=True)
class Report:
    """What one decoding found (zerik_report)."""

    samples: int  # samples decoded
    blocks: int  # coded blocks read; a zero-block run counts as its blocks
    references: int  # reference samples read
    options: Dict[str, int]  # blocks of each coding option, by OPTION_NAMES
    bits_used: int  # bits up to the end of the last complete block
    bits_left: int  # bits after it
    end: End
    complete_samples: int  # the samples of the blocks that were complete

    @classmethod
    def _from_c(cls, report):
        return cls(
            samples=report.samples,
            blocks=report.blocks,
            references=report.references,
            options=dict(zip(OPTION_NAMES, report.option_blocks)),
            bits_used=report.bits_used,
            bits_left=report.bits_left,
            end=End(report.end),
            complete_samples=report.complete_samples,
        )


def _unsigned(name, value, bits):
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None
    if not 0 <= number < 1 << bits:
        raise ValueError(f"{name} must be between 0 and {(1 << bits) - 1}, not {number}")
    return number


_SIZE_BITS = 8 * ctypes.sizeof(ctypes.c_size_t)


def _check(status):
    if status != lib.OK:
        raise ZerikError(status)


def status_text(status):
    """ZerikCore's text for a status."""
    status = operator.index(status)
    if not -(1 << 31) <= status < 1 << 31:
        raise ValueError(f"status must fit a C int, not {status}")
    return lib.library().zerik_status_text(status).decode("ascii")


def version():
    """The version of the loaded ZerikCore, "MAJOR.MINOR.PATCH"."""
    return lib.library().zerik_version().decode("ascii")


LCI_MAX = 255


def _lci(value):
    """An LCI of 8 bits. uncompress_data and Quenby take the low 8 bits of a
    larger number; like the zerik program, this refuses it, saying what they
    would make of it."""
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"lci must be an integer, not {type(value).__name__}") from None
    if not 0 <= number <= LCI_MAX:
        low = f" (Quenby would take its low 8 bits, {number & LCI_MAX})" if number > 0 else ""
        raise ValueError(f"lci must be between 0 and {LCI_MAX}, not {number}{low}")
    return number


def params_from_lci(lci):
    """The Params that an LCI (0 to 255) selects, as uncompress_data reads it.
    A larger number raises ValueError, as the zerik program refuses it."""
    c_params = lib.zerik_params()
    _check(lib.library().zerik_params_from_lci(_lci(lci), ctypes.byref(c_params)))
    return Params(
        c_params.block_size,
        c_params.ref_interval,
        c_params.segment_size,
        c_params.compression_mode,
        c_params.resolution,
        c_params.flags,
    )


def lci_for(block_size, ref_interval, mode=0):
    """The LCI that selects block_size (8, 16, 32, 64), ref_interval (32, 64,
    128) and mode (0, 1)."""
    lci = ctypes.c_uint32()
    _check(
        lib.library().zerik_lci_for(
            _unsigned("block_size", block_size, 32),
            _unsigned("ref_interval", ref_interval, 32),
            _unsigned("mode", mode, 32),
            ctypes.byref(lci),
        )
    )
    return lci.value


def _with_flag(flags, flag, wanted):
    if wanted is None:
        return flags
    if not isinstance(wanted, (bool, np.bool_)):
        raise TypeError(f"a flag's keyword takes True or False, not {type(wanted).__name__}")
    return flags | flag if wanted else flags & ~flag


def coding_params(
    lci=None, *, block_size=None, ref_interval=None, segment_size=0, bits=None, resolution=None,
    signed=None, msb=None, flags=None,
):
    """The Params of a decoding call: from an LCI, or from block_size and
    ref_interval; the other keywords apply to either (resolution is the
    older name of bits). flags replaces the flag byte (libaec's and GRIB2's),
    and signed and msb then set or clear their bit of it. The library judges
    them here, before any data is read: ZerikError for what it refuses."""
    if lci is not None:
        if block_size is not None or ref_interval is not None:
            raise ValueError("give an lci or block_size and ref_interval, not both")
        params = params_from_lci(lci)
    elif block_size is None or ref_interval is None:
        raise ValueError("give an lci, or both block_size and ref_interval")
    else:
        params = Params(
            _unsigned("block_size", block_size, 32), _unsigned("ref_interval", ref_interval, 32)
        )
    if bits is not None and resolution is not None:
        raise ValueError("bits and resolution are one parameter: give bits")
    bits = resolution if bits is None else bits
    params = replace(params, segment_size=_unsigned("segment_size", segment_size, 32))
    if bits is not None:
        params = replace(params, resolution=_unsigned("bits", bits, 32))
    chosen = params.flags if flags is None else _unsigned("flags", flags, 32)
    params = replace(params, flags=_with_flag(_with_flag(chosen, SIGNED, signed), MSB, msb))
    # An empty call checks the ranges, with the library's own rules.
    _check(lib.library().zerik_decode_bytes(None, 0, ctypes.byref(_c_params(params)), None, 0, None))
    return params


def sample_dtype(params):
    """The NumPy type of the samples that params decode to: 1, 2 or 4 bytes
    as n asks, signed or not, in the machine's byte order (3-byte storage
    widens to 4; the byte order of storage does not change a value)."""
    size = 1 if params.bits <= 8 else 2 if params.bits <= 16 else 4
    return np.dtype(f"{'i' if params.flags & SIGNED else 'u'}{size}")


_NOT_BYTES = "data must be bytes-like (bytes, bytearray, memoryview, a numpy array), not {}"


def byte_view(data):
    """The bytes of `data` as a uint8 array over the same memory; a copy only
    for memory that is not contiguous. Items wider than a byte are refused:
    a uint16 array is samples, not coded data, and its bytes in memory order
    would decode to garbage."""
    if isinstance(data, str) or isinstance(data, np.ndarray) and data.dtype.hasobject:
        raise TypeError(_NOT_BYTES.format(type(data).__name__))
    try:
        view = memoryview(data)
    except TypeError:
        raise TypeError(_NOT_BYTES.format(type(data).__name__)) from None
    if view.itemsize != 1:
        kind = data.dtype if isinstance(data, np.ndarray) else f"format {view.format!r}"
        raise TypeError(
            f"data must be bytes, not items of {view.itemsize} bytes ({kind}); "
            "if its memory is the coded packet, pass data.view(numpy.uint8)"
        )
    if view.contiguous:
        return np.frombuffer(view, dtype=np.uint8)
    # Not contiguous: its values in C order, copied.
    return np.frombuffer(view.tobytes(), dtype=np.uint8)


_NATIVE_ORDER = MSB if sys.byteorder == "big" else 0


def _c_params(params, flags=None):
    return lib.zerik_params(
        params.block_size,
        params.ref_interval,
        params.segment_size,
        params.compression_mode,
        params.resolution,
        params.flags if flags is None else flags,
    )


def coding_capacity(samples):
    """How many samples a call decodes at most: `samples`, or one packet's."""
    return PACKET_CAPACITY if samples is None else _unsigned("samples", samples, _SIZE_BITS)


EMPTY = "empty: no coded data"


def _output_array(out, samples, packet, dtype):
    """The caller's array as a flat view of `dtype` to decode into, and the
    capacity: `samples` when given (no more than the array holds), else its
    size."""
    if not isinstance(out, np.ndarray):
        raise TypeError(f"out must be a numpy array, not {type(out).__name__}")
    if out.dtype != dtype:
        raise TypeError(f"out must be of dtype {dtype} in this machine's byte order, not {out.dtype}")
    if not out.flags.c_contiguous:
        raise ValueError("out must be C-contiguous")
    if not out.flags.writeable:
        raise ValueError("out must be writable")
    if np.may_share_memory(out, packet):
        raise ValueError("out must not overlap the coded data")
    flat = out.reshape(-1)
    capacity = flat.size if samples is None else coding_capacity(samples)
    if capacity > flat.size:
        raise ValueError(f"out holds {flat.size} samples, fewer than the {capacity} asked for")
    return flat, capacity


def run_decode(data, params, samples, out=None, name=None):
    """One call of zerik_decode_bytes: returns (array of sample_dtype(params),
    Report). The array is a view of `out` when given; `name` is the file that
    an error names."""
    packet = byte_view(data)
    dtype = sample_dtype(params)
    if out is None:
        capacity = coding_capacity(samples)
        decoded = np.empty(capacity, dtype=dtype)
    else:
        decoded, capacity = _output_array(out, samples, packet, dtype)
    if packet.size == 0:
        # As the zerik program: an empty input is a failure, not a stream
        # of no samples (Quenby writes an empty .dec for it).
        raise ValueError(EMPTY if name is None else f"{name}: {EMPTY}")
    c_report = lib.zerik_report()
    # The storage that NumPy's type is: 4 bytes for 3-byte samples, the
    # machine's byte order.
    layout = _c_params(params, params.flags & ~(MSB | THREE_BYTE) | _NATIVE_ORDER)
    status = lib.library().zerik_decode_bytes(
        packet.ctypes.data, packet.size, ctypes.byref(layout),
        decoded.ctypes.data, capacity * dtype.itemsize, ctypes.byref(c_report),
    )
    _check(status)
    count = c_report.samples
    if out is not None:
        decoded = decoded[:count]
    elif count != capacity:
        decoded = decoded[:count].copy()  # a small result should not pin a large array
    return decoded, Report._from_c(c_report)


def sample_bytes(params):
    """zerik_sample_bytes: 1, 2, 3 or 4 bytes per sample in libaec's layout."""
    size = lib.library().zerik_sample_bytes(ctypes.byref(_c_params(params)))
    if size == 0:
        raise ZerikError(lib.E_BAD_PARAMS)
    return size


def decode_bytes_into(data, params, out):
    """zerik_decode_bytes into `out`, a writable contiguous buffer, in
    libaec's layout of params.flags exactly: returns (bytes written, Report)."""
    packet = byte_view(data)
    room = np.frombuffer(out, dtype=np.uint8) if not isinstance(out, np.ndarray) else out
    if not room.flags.c_contiguous or not room.flags.writeable:
        raise ValueError("out must be a writable C-contiguous buffer")
    room = room.reshape(-1).view(np.uint8)
    size = sample_bytes(params)
    c_report = lib.zerik_report()
    _check(
        lib.library().zerik_decode_bytes(
            packet.ctypes.data, packet.size, ctypes.byref(_c_params(params)),
            room.ctypes.data, room.size, ctypes.byref(c_report),
        )
    )
    return c_report.samples * size, Report._from_c(c_report)


def decode_with_report(
    data, lci=None, *, block_size=None, ref_interval=None, segment_size=0, samples=None,
    bits=None, out=None, resolution=None, signed=None, msb=None, flags=None,
):
    """Decodes one coded stream: returns (samples, Report).

    data          bytes, bytearray, memoryview, a numpy array of bytes or
                  any other buffer of bytes: read where it lies (only memory
                  that is not contiguous is copied first). An array of wider
                  items (uint16...) raises TypeError; empty data raises
                  ValueError("empty: no coded data"), as the zerik program
                  fails on an empty file.
    lci           the Lossless Compression Info, 0 to 255 (a larger number
                  raises ValueError, as zerik --lci refuses it), or else
    block_size, ref_interval
                  J and r given directly (compression_mode 0)
    segment_size  blocks per segment: 0 is the reference interval (this
                  system's packets), 64 the standard's (libaec's streams)
    samples       how many samples to decode at most: the exact count of a
                  stream gives exactly its samples; None is 32768, one
                  packet of this system, or the size of `out` (report.end
                  says CAPACITY when the stream holds more)
    bits          n, bits per sample, 1 to 32; None is 16 (resolution: the
                  same, by its older name)
    flags         the flag byte as libaec and GRIB2's section 5 hold it
                  (SIGNED, THREE_BYTE, MSB, PREPROCESS, RESTRICTED, PAD_RSI);
                  None is PREPROCESS
    signed, msb   True or False set or clear that flag
    out           a C-contiguous, writable array of the samples' dtype
                  (below) to decode into,
                  without a copy; the result is the view of its first
                  report.samples entries, and the entries after them are
                  left as they were
    The samples are uint8, uint16 or uint32 for n up to 8, 16 or 32 (int8,
    int16, int32 when signed), in the machine's byte order whatever MSB and
    THREE_BYTE say of the stream's storage.

    The parameters are checked before the data is read: ZerikError for
    what the library refuses, TypeError or ValueError for what cannot reach
    it.
    """
    params = coding_params(
        lci, block_size=block_size, ref_interval=ref_interval, segment_size=segment_size,
        bits=bits, resolution=resolution, signed=signed, msb=msb, flags=flags,
    )
    return run_decode(data, params, samples, out=out)


def decode(
    data, lci=None, *, block_size=None, ref_interval=None, segment_size=0, samples=None,
    bits=None, out=None, resolution=None, signed=None, msb=None, flags=None,
):
    """Decodes one coded stream into an array; see decode_with_report."""
    return decode_with_report(
        data, lci, block_size=block_size, ref_interval=ref_interval, segment_size=segment_size,
        samples=samples, bits=bits, out=out, resolution=resolution, signed=signed, msb=msb,
        flags=flags,
    )[0]


def read_packet(path):
    with open(os.fspath(path), "rb") as packet:
        return packet.read()


def decode_file_with_report(path, lci=None, *, samples=None, out=None, **options):
    """decode_with_report of the bytes of the file at `path`: the parameters
    are checked before the file is read, and an empty file raises ValueError
    naming it."""
    params = coding_params(lci, **options)
    return run_decode(read_packet(path), params, samples, out=out, name=os.fspath(path))


def decode_file(path, lci=None, **options):
    """decode of the bytes of the file at `path`; see decode_file_with_report."""
    return decode_file_with_report(path, lci, **options)[0]
