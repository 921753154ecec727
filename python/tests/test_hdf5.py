"""zerik.hdf5.read against h5py's own read (HDF5's szip, through libaec) of
files made here with h5py and netCDF4."""

import numpy as np
import pytest

import zerik
import zerik.hdf5

h5py = pytest.importorskip("h5py")

# (name, dtype, HDF5 precision or None): u12 is a 16-bit type of 12 bits.
KINDS = [
    ("u8", "u1", None),
    ("u12", "<u2", 12),
    ("u16le", "<u2", None),
    ("u16be", ">u2", None),
    ("i16", "<i2", None),
    ("u32", "<u4", None),
    ("f32", "<f4", None),
    ("f64be", ">f8", None),
]
# (mode, pixels per block, chunk, shape): scanlines of whole blocks and not,
# partial edge chunks, a chunk spanning whole rows (decoded in place).
LAYOUTS = [
    ("nn", 8, (16, 40), (40, 100)),
    ("ec", 16, (10, 50), (37, 50)),
    ("nn", 32, (7, 64), (30, 64)),
    ("ec", 32, (5, 3, 33), (9, 5, 70)),
]


def values_for(dtype, shape, precision, seed):
    rng = np.random.default_rng(seed)
    dtype = np.dtype(dtype)
    count = int(np.prod(shape))
    walk = np.cumsum(rng.integers(-4, 5, count))
    walk[count // 3 : count // 3 + 50] += rng.integers(-3000, 3000, 50)  # a burst of noise
    if dtype.kind == "f":
        return (walk * 0.37).astype(dtype).reshape(shape)
    bits = precision or 8 * dtype.itemsize
    low, high = (-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if dtype.kind == "i" else (0, (1 << bits) - 1)
    return np.clip(walk + (low + high) // 2, low, high).astype(dtype).reshape(shape)


def make_dataset(group, name, data, chunk, mode, block, precision):
    if precision is None:
        return group.create_dataset(name, data=data, chunks=chunk, compression="szip",
                                   compression_opts=(mode, block))
    kind = h5py.h5t.py_create(data.dtype).copy()
    kind.set_precision(precision)
    plist = h5py.h5p.create(h5py.h5p.DATASET_CREATE)
    plist.set_chunk(chunk)
    plist.set_szip(h5py.h5z.SZIP_NN_OPTION_MASK if mode == "nn" else h5py.h5z.SZIP_EC_OPTION_MASK, block)
    space = h5py.h5s.create_simple(data.shape)
    dataset = h5py.Dataset(h5py.h5d.create(group.id, name.encode(), kind, space, dcpl=plist))
    dataset[...] = data
    return dataset


@pytest.fixture(scope="module")
def szip_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("hdf5") / "szip.h5"
    with h5py.File(path, "w") as file:
        for number, (kind, dtype, precision) in enumerate(KINDS):
            for mode, block, chunk, shape in LAYOUTS:
                data = values_for(dtype, shape, precision, seed=number)
                make_dataset(file.require_group(kind), f"{mode}{block}_{len(shape)}d", data, chunk, mode,
                             block, precision)
        group = file.create_group("partly")
        sparse = group.create_dataset("written", shape=(40, 40), dtype="<u2", chunks=(10, 40),
                                      compression="szip", compression_opts=("nn", 16), fillvalue=7)
        sparse[10:20] = np.arange(400).reshape(10, 40)
        group.create_dataset("plain", data=np.arange(30, dtype="<i4").reshape(5, 6))
        group.create_dataset("deflated", data=np.arange(300.0).reshape(30, 10), chunks=(10, 10),
                             compression="gzip")
    return path


@pytest.mark.parametrize("kind", [kind for kind, _, _ in KINDS])
def test_every_kind_and_layout_reads_as_h5py_reads_it(szip_file, kind):
    with h5py.File(szip_file, "r") as file:
        for name in file[kind]:
            dataset = file[kind][name]
            filters = dataset.id.get_create_plist().get_filter(0)
            assert filters[0] == 4
            expected = dataset[()]
            got = zerik.hdf5.read(szip_file, f"{kind}/{name}")
            assert got.dtype == expected.dtype and got.shape == expected.shape, name
            assert np.array_equal(got, expected), name
    if kind == "u12":
        assert filters[2][2] == 12  # the 12 bits reached szip as its bits per pixel


def test_unwritten_chunks_read_as_the_fill_value(szip_file):
    got = zerik.hdf5.read(szip_file, "partly/written")
    assert (got[:10] == 7).all() and (got[20:] == 7).all()
    assert np.array_equal(got[10:20], np.arange(400).reshape(10, 40))


@pytest.mark.parametrize("name", ["partly/plain", "partly/deflated"])
def test_datasets_without_szip_are_h5pys_to_read(szip_file, name):
    with h5py.File(szip_file, "r") as file:
        assert np.array_equal(zerik.hdf5.read(szip_file, name), file[name][()])


def test_damaged_chunk_is_named(szip_file, tmp_path):
    damaged = tmp_path / "damaged.h5"
    with h5py.File(szip_file, "r") as source, h5py.File(damaged, "w") as file:
        dataset = source["u16le/nn8_2d"]
        copy = file.create_dataset("d", shape=dataset.shape, dtype=dataset.dtype, chunks=dataset.chunks,
                                   compression="szip", compression_opts=("nn", 8))
        mask, chunk = dataset.id.read_direct_chunk((16, 0))
        copy.id.write_direct_chunk((0, 0), chunk[: len(chunk) // 2], mask)
    with pytest.raises(zerik.hdf5.ChunkError, match=r"/d: the chunk at \(0, 0\) decodes to \d+ of its 1280 bytes"):
        zerik.hdf5.read(damaged, "d")


def test_netcdf4_variables_are_hdf5_datasets(tmp_path):
    netCDF4 = pytest.importorskip("netCDF4")
    path = tmp_path / "szip.nc"
    data = values_for("<u2", (24, 90), None, seed=4)
    with netCDF4.Dataset(path, "w") as file:
        file.createDimension("y", 24)
        file.createDimension("x", 90)
        variable = file.createVariable("radiance", "u2", ("y", "x"), compression="szip",
                                       szip_coding="nn", szip_pixels_per_block=16, chunksizes=(8, 90))
        variable[:] = data
    with netCDF4.Dataset(path) as file:
        assert file["radiance"].filters()["szip"]
        expected = file["radiance"][:].data
    assert np.array_equal(zerik.hdf5.read(path, "radiance"), expected)


def test_chunk_stored_without_szip_is_read_as_stored(tmp_path):
    # HDF5 skips an optional filter that would not shrink a chunk and marks
    # the chunk's filter mask.
    path = tmp_path / "skipped.h5"
    data = np.random.default_rng(6).integers(0, 1 << 16, (20, 30), dtype=np.uint64).astype("<u2")
    with h5py.File(path, "w") as file:
        dataset = file.create_dataset("d", shape=(20, 30), dtype="<u2", chunks=(10, 30),
                                      compression="szip", compression_opts=("nn", 16))
        dataset[:10] = data[:10]
        dataset.id.write_direct_chunk((10, 0), data[10:].tobytes(), 1)
        assert dataset.id.get_chunk_info(1).filter_mask == 1
        # Stored as it is, yet shorter than a chunk: damaged too.
        cut = file.create_dataset("cut", shape=(20, 30), dtype="<u2", chunks=(10, 30),
                                  compression="szip", compression_opts=("nn", 16))
        cut.id.write_direct_chunk((0, 0), data[:10].tobytes()[:-1], 1)
    assert np.array_equal(zerik.hdf5.read(path, "d"), data)
    with pytest.raises(zerik.hdf5.ChunkError,
                       match=r"/cut: the chunk at \(0, 0\), stored without szip, holds 599 of its 600 bytes"):
        zerik.hdf5.read(path, "cut")
