"""The HDF5 szip plugin in an HDF5 built without szip: Debian's h5py (whose
HDF5 codes szip through libaec) writes the files, h5_read_raw (a program of
the HDF5 without szip) reads them through the plugin, and both must give the
same bytes.

ZERIK_H5_READER names h5_read_raw, ZERIK_H5_PLUGIN_DIR the folder holding
the plugin alone, ZERIK_H5_LIBRARY the HDF5 without szip (for Python to load;
not in sanitized builds), ZERIK_H5_RUNNER what runs h5_read_raw (valgrind)."""

import os
import shlex
import subprocess
import sys

import h5py
import numpy as np
import pytest

READER = os.environ["ZERIK_H5_READER"]
PLUGINS = os.environ["ZERIK_H5_PLUGIN_DIR"]
RUNNER = shlex.split(os.environ.get("ZERIK_H5_RUNNER", ""))


def run(arguments, plugins=PLUGINS):
    return subprocess.run(
        [*RUNNER, READER, *map(os.fspath, arguments)], capture_output=True,
        env={**os.environ, "HDF5_PLUGIN_PATH": os.fspath(plugins)},
    )


def read(path, name, plugins=PLUGINS):
    return run([path, name], plugins)


def values(dtype, count, seed):
    """Smooth stretches, a constant run (zero blocks), a climb and noise over
    the whole range (no compression), so that every coding option turns up."""
    rng = np.random.default_rng(seed)
    info = np.iinfo(dtype) if np.dtype(dtype).kind in "iu" else None
    low, high = (info.min, info.max) if info else (-1e6, 1e6)
    quarter = count // 4
    smooth = np.cumsum(rng.integers(-3, 4, quarter)) + (low + high) / 2
    constant = np.full(quarter, low + 7)
    climb = np.linspace(low, high, quarter)
    noise = rng.uniform(low, high, count - 3 * quarter)
    data = np.concatenate([smooth, constant, climb, noise])
    if info:
        data = np.clip(np.round(data), low, high)
    return data.astype(dtype)


# name: dtype, (mode, pixels per block), shape, chunks, extra options. Every
# scanline (a chunk's last dimension) is a whole number of blocks only in
# "whole_scanline"; partial edge chunks where the shape is not a multiple.
DATASETS = {
    "u8_nn8": (np.uint8, ("nn", 8), (20, 37), (7, 37), {}),
    "u8_ec32": (np.uint8, ("ec", 32), (500,), (500,), {}),
    "u16le_nn16": (np.dtype("<u2"), ("nn", 16), (64, 100), (16, 100), {}),
    "u16be_ec8": (np.dtype(">u2"), ("ec", 8), (30, 45), (30, 45), {}),
    "i16_nn32": (np.int16, ("nn", 32), (3, 1000), (2, 1000), {}),
    "u32_nn16": (np.uint32, ("nn", 16), (40, 33), (20, 33), {}),
    "i32be_ec16": (np.dtype(">i4"), ("ec", 16), (700,), (300,), {}),
    "f32_nn32": (np.float32, ("nn", 32), (9, 77), (9, 77), {}),
    "f64_nn8": (np.float64, ("nn", 8), (25, 41), (25, 41), {}),
    "whole_scanline": (np.uint16, ("nn", 16), (8, 64), (8, 64), {}),
    "long_scanline": (np.uint16, ("ec", 32), (20000,), (20000,), {}),
    "after_shuffle": (np.uint16, ("nn", 16), (50, 50), (25, 50), {"shuffle": True}),
}


@pytest.fixture(scope="module")
def made(tmp_path_factory):
    path = tmp_path_factory.mktemp("szip") / "szip.h5"
    with h5py.File(path, "w") as f:
        for seed, (name, (dtype, szip, shape, chunks, extra)) in enumerate(DATASETS.items()):
            data = values(dtype, int(np.prod(shape)), seed).reshape(shape)
            f.create_dataset(
                name, data=data, chunks=chunks, compression="szip", compression_opts=szip, **extra
            )
        # 12 of 16 bits: bits_per_pixel comes from the type's precision.
        u12 = h5py.h5t.STD_U16LE.copy()
        u12.set_precision(12)
        dcpl = h5py.h5p.create(h5py.h5p.DATASET_CREATE)
        dcpl.set_chunk((250,))
        dcpl.set_szip(h5py.h5z.SZIP_NN_OPTION_MASK, 16)
        space = h5py.h5s.create_simple((1000,))
        dataset = h5py.Dataset(h5py.h5d.create(f.id, b"u12_nn16", u12, space, dcpl=dcpl))
        dataset[...] = values(np.uint16, 1000, 99) >> 4
    return path


@pytest.mark.parametrize("name", [*DATASETS, "u12_nn16"])
def test_plugin_reads_what_h5py_reads(made, name):
    with h5py.File(made, "r") as f:
        dataset = f[name]
        pipeline = dataset.id.get_create_plist()
        szip = pipeline.get_filter(pipeline.get_nfilters() - 1)
        expected = dataset[...].tobytes()
    assert szip[0] == h5py.h5z.FILTER_SZIP and len(szip[2]) == 4
    result = read(made, name)
    assert result.returncode == 0, result.stderr.decode()
    assert result.stdout == expected


def test_without_the_plugin_szip_cannot_be_read(made, tmp_path):
    """Else the test above would prove nothing of the plugin."""
    result = read(made, "u16le_nn16", plugins=tmp_path)
    assert result.returncode == 1
    assert b"required filter 'szip' is not registered" in result.stderr


@pytest.fixture(scope="module")
def chunk(made):
    with h5py.File(made, "r") as f:
        return f["u16be_ec8"].id.read_direct_chunk((0, 0))[1]


def size_prefix(count):
    return int(count).to_bytes(4, "little")


# A chunk as it may be found damaged in a file, and what the plugin says. (A
# size that says less than the chunk holds passes: the filter is not told the
# chunk's size, and the pixels it is asked for are all there.)
DAMAGES = {
    "cut_in_half": (lambda c: c[: len(c) // 2], b"szip chunk damaged"),
    "size_says_more": (lambda c: size_prefix(int.from_bytes(c[:4], "little") + 64) + c[4:],
                       b"szip chunk damaged"),
    "size_zero": (lambda c: size_prefix(0) + c[4:], b"its size says 0 bytes"),
    "no_size": (lambda c: c[:3], b"too short for its 4-byte size"),
    "all_ones": (lambda c: c[:4] + b"\xff" * (len(c) - 4), b"szip chunk damaged"),
}


@pytest.mark.parametrize("damage", DAMAGES)
def test_a_damaged_chunk_is_reported_not_read(made, chunk, tmp_path, damage):
    make, text = DAMAGES[damage]
    path = tmp_path / "damaged.h5"
    with h5py.File(made, "r") as source, h5py.File(path, "w") as f:
        old = source["u16be_ec8"]
        dataset = f.create_dataset(
            "d", shape=old.shape, dtype=old.dtype, chunks=old.chunks, compression="szip",
            compression_opts=("ec", 8),
        )
        dataset.id.write_direct_chunk((0, 0), make(chunk))
    result = read(path, "d")
    assert result.returncode == 1
    assert text in result.stderr, result.stderr.decode()
    assert b"filter returned failure" in result.stderr  # the plugin failed, HDF5 said so


def test_writing_szip_is_refused(tmp_path):
    result = run(["--create", tmp_path / "new.h5"])
    assert result.returncode == 1
    assert b"encoding disabled" in result.stderr or b"decodes only" in result.stderr


# An HDF5 that Python loaded for an extension module, out of the global scope
# of symbols, as pip's h5py does: the plugin must still find its error stack.
PRIVATE_READ = """
import ctypes, sys
hdf5 = ctypes.CDLL(sys.argv[1])  # RTLD_LOCAL
hid = ctypes.c_int64
for name in ("H5Fopen", "H5Dopen2", "H5Dget_type", "H5Dget_space"):
    getattr(hdf5, name).restype = hid
hdf5.H5Fopen.argtypes = [ctypes.c_char_p, ctypes.c_uint, hid]
hdf5.H5Dopen2.argtypes = [hid, ctypes.c_char_p, hid]
hdf5.H5Dget_type.argtypes = hdf5.H5Dget_space.argtypes = [hid]
hdf5.H5Sget_simple_extent_npoints.argtypes = hdf5.H5Tget_size.argtypes = [hid]
hdf5.H5Sget_simple_extent_npoints.restype = hdf5.H5Tget_size.restype = ctypes.c_int64
hdf5.H5Dread.argtypes = [hid, hid, hid, hid, hid, ctypes.c_void_p]
dataset = hdf5.H5Dopen2(hdf5.H5Fopen(sys.argv[2].encode(), 0, 0), sys.argv[3].encode(), 0)
kind = hdf5.H5Dget_type(dataset)
room = ctypes.create_string_buffer(
    hdf5.H5Sget_simple_extent_npoints(hdf5.H5Dget_space(dataset)) * hdf5.H5Tget_size(kind))
if hdf5.H5Dread(dataset, kind, 0, 0, 0, room) < 0:
    sys.exit(1)
sys.stdout.buffer.write(room.raw)
"""


@pytest.mark.skipif(
    "ZERIK_H5_LIBRARY" not in os.environ, reason="a sanitized plugin loads into programs built so"
)
@pytest.mark.parametrize("damaged", [False, True])
def test_an_hdf5_out_of_the_global_scope_hosts_the_plugin(made, chunk, tmp_path, damaged):
    path, name = made, "u16be_ec8"
    if damaged:
        path, name = tmp_path / "damaged.h5", "d"
        with h5py.File(path, "w") as f:
            dataset = f.create_dataset(
                name, shape=(30, 45), dtype=">u2", compression="szip", compression_opts=("ec", 8)
            )
            dataset.id.write_direct_chunk((0, 0), chunk[: len(chunk) // 2])
    result = subprocess.run(
        [sys.executable, "-c", PRIVATE_READ, os.environ["ZERIK_H5_LIBRARY"], path, name],
        capture_output=True, env={**os.environ, "HDF5_PLUGIN_PATH": PLUGINS},
    )
    if damaged:
        assert result.returncode == 1
        assert b"szip chunk damaged" in result.stderr, result.stderr.decode()
    else:
        assert result.returncode == 0, result.stderr.decode()
        with h5py.File(made, "r") as f:
            assert result.stdout == f[name][...].tobytes()
