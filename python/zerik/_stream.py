"""Random access and incremental decoding: zerik_index, zerik_decode_range
and the stream decoder, with the samples in zerik.decode's dtypes."""

import ctypes
import threading
import weakref
from dataclasses import dataclass

import numpy as np

from . import _library as lib
from ._core import (
    EMPTY,
    MSB,
    PREPROCESS,
    THREE_BYTE,
    Params,
    Report,
    _c_params,
    _check,
    _NATIVE_ORDER,
    _unsigned,
    byte_view,
    coding_params,
    sample_dtype,
)

def _array_layout(params):
    """The C parameters whose layout is the NumPy dtype's: 4 bytes for
    3-byte storage, the machine's byte order."""
    return _c_params(params, params.flags & ~(MSB | THREE_BYTE) | _NATIVE_ORDER)


def _coded(data):
    packet = byte_view(data)
    if packet.size == 0:
        raise ValueError(EMPTY)
    return packet


@dataclass(frozen=True, eq=False)
class Index:
    """Where each reference sample interval of one stream begins: what a
    partial read needs, beside the stream.

    offsets   numpy.uint64, read-only: the bit offset of each interval from
              the start of the stream (offsets[0] is 0), the numbers libaec
              1.1 records (aec_decode_get_offsets): store them with the data
              and give them back to decode_range as an array
    params    the coding parameters the stream was indexed with
    samples   the samples the whole stream decodes to
    report    the diagnosis of the whole decode
    """

    offsets: np.ndarray
    params: Params
    samples: int
    report: Report

    @property
    def interval_samples(self):
        """The samples of one interval: J times r."""
        return self.params.block_size * self.params.ref_interval

    def __len__(self):
        return self.offsets.size

    def __array__(self, dtype=None, copy=None):
        return self.offsets if dtype is None else self.offsets.astype(dtype)


def _run_index(packet, params, capacity):
    offsets = np.empty(max(capacity, 1), dtype=np.uint64)
    count = ctypes.c_size_t()
    c_report = lib.zerik_report()
    _check(
        lib.library().zerik_index(
            packet.ctypes.data, packet.size, ctypes.byref(_c_params(params)),
            offsets.ctypes.data_as(ctypes.POINTER(ctypes.c_uint64)), capacity,
            ctypes.byref(count), ctypes.byref(c_report),
        )
    )
    return offsets, count.value, c_report


def index(
    data, lci=None, *, block_size=None, ref_interval=None, segment_size=0, bits=None,
    resolution=None, signed=None, msb=None, flags=None,
):
    """The Index of one coded stream: one pass over all of it, in constant
    memory. The coding parameters are zerik.decode's (no samples: the whole
    stream is indexed)."""
    params = coding_params(
        lci, block_size=block_size, ref_interval=ref_interval, segment_size=segment_size,
        bits=bits, resolution=resolution, signed=signed, msb=msb, flags=flags,
    )
    packet = _coded(data)
    # Room for a stream of a bit a sample or more, which holds nearly all
    # (and no more than the references that a preprocessed stream's
    # intervals each carry can take); a second pass where it held more.
    interval = params.block_size * params.ref_interval
    guess = 8 * packet.size // interval + 2
    if params.flags & PREPROCESS:
        guess = min(guess, 8 * packet.size // params.bits + 2)
    offsets, count, c_report = _run_index(packet, params, guess)
    if count > guess:
        offsets, count, c_report = _run_index(packet, params, count)
    offsets = offsets[:count].copy() if count < offsets.size // 2 else offsets[:count]
    offsets.flags.writeable = False
    return Index(offsets, params, c_report.samples, Report._from_c(c_report))


def _offsets_of(index):
    if isinstance(index, Index):
        return index.offsets
    offsets = np.asarray(index)
    if offsets.ndim != 1 or offsets.dtype.kind not in "ui":
        raise TypeError(
            f"index must be a zerik.Index or a 1-d array of integers, not {offsets.dtype} "
            f"of {offsets.ndim} dimensions"
        )
    if offsets.dtype.kind == "i" and offsets.size and offsets.min() < 0:
        raise ValueError("index offsets must not be negative")
    return np.ascontiguousarray(offsets, dtype=np.uint64)


def decode_range_with_report(data, index, first, count, lci=None, **coding):
    """Samples first to first + count - 1 of a stream, decoding only the
    intervals that hold them: returns (samples, Report). Never raises for
    how the stream ended: where it ends (or is cut) before the range does,
    the array is short and the report says so.

    index   a zerik.Index, or the offsets alone (any 1-d array of integers,
            libaec's as well)
    first, count  the range, in samples from the stream's start
    lci, block_size, ... the coding parameters, as zerik.decode takes them;
            with a zerik.Index they may be left out (its own are taken),
            and any given must be the index's
    The samples are of zerik.decode's dtype. report.samples counts those
    given; report.bits_used counts from the start of the stream.
    """
    if isinstance(index, Index) and lci is None and not coding:
        params = index.params
    else:
        params = coding_params(lci, **coding)
        if isinstance(index, Index) and params != index.params:
            raise ValueError(f"the index was made with {index.params}, not {params}")
    first = _unsigned("first", first, 64)
    count = _unsigned("count", count, 64)
    offsets = _offsets_of(index)
    interval = first // (params.block_size * params.ref_interval)
    if interval >= offsets.size:
        raise ValueError(
            f"range past the end: sample {first} lies in interval {interval}, and the index "
            f"holds {offsets.size} intervals"
        )
    packet = _coded(data)
    dtype = sample_dtype(params)
    decoded = np.empty(count, dtype=dtype)
    c_report = lib.zerik_report()
    _check(
        lib.library().zerik_decode_range(
            packet.ctypes.data, packet.size, ctypes.byref(_array_layout(params)),
            offsets.ctypes.data_as(ctypes.POINTER(ctypes.c_uint64)), offsets.size, first,
            decoded.ctypes.data, count * dtype.itemsize, ctypes.byref(c_report),
        )
    )
    given = c_report.samples
    if given != count:
        decoded = decoded[:given].copy()
    return decoded, Report._from_c(c_report)


def decode_range(data, index, first, count, lci=None, **coding):
    """Samples first to first + count - 1 of a stream, decoding only the
    intervals that hold them; see decode_range_with_report. A range that
    the stream does not hold whole (past its end, or cut or damaged before
    the range ends) raises ValueError, saying how many it gave."""
    decoded, report = decode_range_with_report(data, index, first, count, lci, **coding)
    if decoded.size != count:
        raise ValueError(
            f"range past the end: the stream gives {decoded.size} of the {count} samples "
            f"from sample {first} on (its end: {report.end})"
        )
    return decoded


# The room of a decoder's call, in samples: it grows while a call gives
# more, to a cap, so that small chunks keep small arrays.
_FIRST_ROOM = 1 << 16
_LARGEST_ROOM = 1 << 22


class Decoder:
    """Decodes one stream given in chunks of any size, one byte up, as from
    a socket or a pipe, in constant memory:

        decoder = zerik.Decoder(block_size=16, ref_interval=128, segment_size=64)
        for chunk in iter(lambda: pipe.read(65536), b""):
            consume(decoder.decode(chunk))
        consume(decoder.flush())
        print(decoder.report.end)

    The coding parameters are zerik.decode's. decode(chunk) returns the
    samples that the input so far completes (their interval's bits all in;
    they come a few intervals at a time), flush() the rest at the end; the
    arrays joined are the whole stream's samples, of zerik.decode's dtype,
    all that the stream codes (no capacity: a libaec stream whose last
    segment ends in zero blocks gives the positions up to that segment's
    end, as zerik.decode with room for them does). report is the diagnosis
    so far, and after flush() zerik.decode_with_report's for the whole
    stream (a cut stream: TRUNCATED). A Decoder is one stream's state: its
    calls from several threads are taken one at a time; different Decoders
    decode in parallel.
    """

    def __init__(
        self, lci=None, *, block_size=None, ref_interval=None, segment_size=0, bits=None,
        resolution=None, signed=None, msb=None, flags=None,
    ):
        self.params = coding_params(
            lci, block_size=block_size, ref_interval=ref_interval, segment_size=segment_size,
            bits=bits, resolution=resolution, signed=signed, msb=msb, flags=flags,
        )
        self._dtype = sample_dtype(self.params)
        self._lock = threading.Lock()
        self._finished = False
        self._room = max(_FIRST_ROOM, self.params.block_size * self.params.ref_interval)
        handle = ctypes.c_void_p()
        library = lib.library()
        layout = _array_layout(self.params)
        _check(library.zerik_stream_new(ctypes.byref(layout), ctypes.byref(handle)))
        self._handle = handle
        self._free = weakref.finalize(self, library.zerik_stream_free, handle)

    def _run(self, packet, last):
        """Feeds all of `packet` (and, with last, the end), giving what it
        completes."""
        library = lib.library()
        pieces = []
        at = 0
        in_used = ctypes.c_size_t()
        out_used = ctypes.c_size_t()
        room = None
        filled = 0
        while True:
            if room is None or filled == room.size:
                if room is not None:
                    pieces.append(room)
                    self._room = min(2 * self._room, _LARGEST_ROOM)
                room = np.empty(self._room, dtype=self._dtype)
                filled = 0
            status = library.zerik_stream_decode(
                self._handle, packet.ctypes.data + at, packet.size - at, ctypes.byref(in_used),
                room.ctypes.data + filled * self._dtype.itemsize,
                (room.size - filled) * self._dtype.itemsize, ctypes.byref(out_used), last,
            )
            _check(status)
            at += in_used.value
            filled += out_used.value // self._dtype.itemsize
            if in_used.value == 0 and out_used.value == 0:
                if not last and at != packet.size:
                    raise RuntimeError("ZerikCore's stream decoder took none of its input")
                break
        pieces.append(room[:filled])
        if len(pieces) == 1:
            # A small result should not pin a large room.
            return room[:filled].copy() if 2 * filled < room.size else room[:filled]
        return np.concatenate(pieces)

    def _open(self):
        if not self._free.alive:
            raise ValueError("the decoder is closed")

    def decode(self, chunk):
        """The samples that this chunk completes (possibly none). The chunk
        is all taken: its buffer may be filled again (recv_into) after."""
        packet = byte_view(chunk)
        with self._lock:
            self._open()
            if self._finished:
                raise ValueError("the stream is over: flush() was called")
            return self._run(packet, 0)

    def flush(self):
        """The end of the stream: the samples not yet given. Later calls
        give nothing."""
        with self._lock:
            self._open()
            if self._finished:
                return np.empty(0, dtype=self._dtype)
            samples = self._run(np.empty(0, dtype=np.uint8), 1)
            self._finished = True
            return samples

    @property
    def report(self):
        """The Report of the stream so far; after flush(), the whole
        stream's."""
        c_report = lib.zerik_report()
        with self._lock:
            self._open()
            _check(lib.library().zerik_stream_report(self._handle, ctypes.byref(c_report)))
        return Report._from_c(c_report)

    def close(self):
        """Frees the decoder's memory now (else when it is collected)."""
        with self._lock:
            self._finished = True
            self._free()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()
