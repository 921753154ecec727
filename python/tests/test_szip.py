"""szip chunks: zerik_szip_decode against libsz's own coder (the oracle),
over HDF5's parameters, and damaged chunks."""

import ctypes
import ctypes.util
import os
import struct
from pathlib import Path

import numpy as np
import pytest

import zerik
from zerik import _szip

K13, EC, LSB, MSB, NN, RAW = 1, 4, 8, 16, 32, 128


class _SzCom(ctypes.Structure):
    _fields_ = [
        ("options_mask", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_int),
        ("pixels_per_block", ctypes.c_int),
        ("pixels_per_scanline", ctypes.c_int),
    ]


# The newest libaec's libsz, built beside the repository (../shared/peers).
PEER_LIBSZ = Path(__file__).resolve().parents[3] / "shared/peers/libaec-1.1.5/lib/libsz.so.2.0.1"


@pytest.fixture(scope="module", params=["debian", "newest"])
def sz_compress(request):
    """libsz's SZ_BufftoBuffCompress: Debian's libsz2 (or ZERIK_LIBSZ), and
    libaec 1.1.5's where it is built."""
    if request.param == "debian":
        found = os.environ.get("ZERIK_LIBSZ") or ctypes.util.find_library("sz")
    else:
        found = str(PEER_LIBSZ) if PEER_LIBSZ.exists() else None
    if not found:
        pytest.skip(f"libsz ({request.param}) is not installed")
    libsz = ctypes.CDLL(found)

    def compress(pixels, options, block, bits, scanline):
        data = np.ascontiguousarray(pixels).tobytes()
        room = ctypes.create_string_buffer(2 * len(data) + 1024)
        size = ctypes.c_size_t(len(room))
        com = _SzCom(options, bits, block, scanline)
        status = libsz.SZ_BufftoBuffCompress(room, ctypes.byref(size), data, len(data), ctypes.byref(com))
        assert status == 0, status
        return struct.pack("<I", len(data)) + room.raw[: size.value]

    return compress


def pixels_of(dtype, count, bits, seed):
    rng = np.random.default_rng(seed)
    dtype = np.dtype(dtype)
    if dtype.kind == "f":
        return (np.cumsum(rng.normal(0, 1, count)) * 10).astype(dtype)
    top = (1 << bits) - 1
    walk = np.cumsum(rng.integers(-3, 4, count)) + top // 3
    noise = min(40, count // 4)
    walk[count // 2 : count // 2 + noise] = rng.integers(0, top + 1, noise)  # no compression
    return (np.clip(walk, 0, top).astype(np.uint64)).astype(dtype)


# (dtype, bits per pixel): every storage, both byte orders, 32 and 64 bits as planes.
KINDS = [("u1", 8), ("u1", 5), ("<u2", 12), ("<u2", 16), (">u2", 16), ("<u4", 24), (">u4", 17),
         ("<u4", 32), (">u4", 32), ("<f4", 32), ("<f8", 64), (">f8", 64)]


@pytest.mark.parametrize("dtype, bits", KINDS)
@pytest.mark.parametrize("options", [NN, EC], ids=["nn", "ec"])
def test_chunks_of_every_kind_decode_to_libszs_input(sz_compress, dtype, bits, options):
    order = MSB if np.dtype(dtype).byteorder == ">" else LSB
    # Scanlines of a whole number of blocks, of blocks and a part, of one
    # pixel; the last scanline cut short in all but the first.
    for block, scanline, count in [(16, 64, 64 * 9), (8, 50, 50 * 7 + 13), (32, 1000, 2500), (8, 1, 9)]:
        pixels = pixels_of(dtype, count, bits, seed=block + scanline)
        chunk = sz_compress(pixels, RAW | K13 | order | options, block, bits, scanline)
        out = np.full(count, 0x5A, dtype=dtype)
        written, report = _szip.SzipParams(RAW | K13 | order | options, block, bits, scanline).decode_into(chunk, out)
        assert written == pixels.nbytes and report.end == zerik.End.CLEAN, (block, scanline)
        assert out.tobytes() == pixels.tobytes(), (block, scanline)


def test_prefix_larger_than_the_room_is_cut_at_the_room(sz_compress):
    pixels = pixels_of("<u2", 500, 16, seed=3)
    chunk = sz_compress(pixels, NN | LSB, 16, 16, 50)
    out = np.zeros(170, dtype="<u2")
    written, report = _szip.SzipParams(NN | LSB, 16, 16, 50).decode_into(chunk, out)
    assert written == out.nbytes and report.end == zerik.End.CAPACITY
    assert np.array_equal(out, pixels[:170])
    # A larger room: the prefix says where the chunk ends, the rest is left alone.
    roomy = np.full(600, 0x5A5A, dtype="<u2")
    written, report = _szip.SzipParams(NN | LSB, 16, 16, 50).decode_into(chunk, roomy)
    assert written == pixels.nbytes and report.end == zerik.End.CLEAN
    assert np.array_equal(roomy[:500], pixels) and (roomy[500:] == 0x5A5A).all()
    # Without the prefix the room alone says how much.
    written, _ = _szip.SzipParams(NN | LSB, 16, 16, 50).decode_into(chunk[4:], out, header=False)
    assert written == out.nbytes and np.array_equal(out, pixels[:170])


@pytest.mark.parametrize("dtype, bits, scanline", [("<u2", 16, 50), ("<u2", 16, 64), ("<u4", 32, 40)])
def test_chunk_cut_anywhere_gives_whole_pixels_then_zeros(sz_compress, dtype, bits, scanline):
    pixels = pixels_of(dtype, 400, bits, seed=5)
    chunk = sz_compress(pixels, NN | LSB, 16, bits, scanline)
    params = _szip.SzipParams(NN | LSB, 16, bits, scanline)
    for cut in range(len(chunk)):
        out = np.full(400, 0x5A, dtype=dtype)
        written, report = params.decode_into(chunk[:cut], out)
        assert written % out.itemsize == 0 and written <= pixels.nbytes
        assert out.tobytes()[:written] == pixels.tobytes()[:written]
        if cut >= 4:  # the prefix says how much should have come: the rest is zeroed
            assert not out.tobytes()[written:].strip(b"\0"), cut


@pytest.mark.parametrize(
    "values",
    [(NN, 0, 16, 50), (NN, 65, 16, 50), (NN, 16, 0, 50), (NN, 16, 33, 50), (NN, 16, 48, 50),
     (NN, 16, 16, 0)],
)
def test_parameters_outside_szips_ranges_are_refused(values):
    with pytest.raises(zerik.ZerikError) as raised:
        _szip.SzipParams(*values).decode_into(b"\0" * 16, np.zeros(50, np.uint16))
    assert raised.value.status == -3


def test_random_chunks_never_fail():
    rng = np.random.default_rng(11)
    for bits, block, scanline in [(16, 16, 50), (8, 8, 7), (32, 32, 33), (64, 8, 100), (12, 10, 1)]:
        params = _szip.SzipParams(NN, block, bits, scanline)
        for _ in range(50):
            chunk = rng.integers(0, 256, rng.integers(0, 300), dtype=np.uint8).tobytes()
            out = np.zeros(2000, np.uint8)
            written, _ = params.decode_into(chunk, out)
            assert written <= out.nbytes
