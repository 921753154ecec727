"""Decoding archives of packet files on a Dask cluster.

    import zerik.dask
    from distributed import Client

    client = Client("tcp://scheduler:8786")          # or Client() on one machine
    bag = zerik.dask.decode_files(paths, lci=34)
    for decoded in bag.compute():                    # in the order of paths
        print(decoded.path, decoded.samples.size, decoded.report.end)

Each worker reads its packets from the paths itself (a file system that all
workers see) and decodes them with its own ZerikCore; only the paths go out
and only the arrays and reports come back.

read_hdf5(path, dataset) and read_grib2(paths) give dask.arrays of szip
datasets and of GRIB2 fields, read the same way: a task per chunk or file.
"""

import os
from typing import NamedTuple

import dask.bag
import dask.base
import numpy as np

from . import _core


class Decoded(NamedTuple):
    path: str
    samples: np.ndarray
    report: _core.Report


def _decode_one(path, params, samples):
    decoded, report = _core.run_decode(_core.read_packet(path), params, samples, name=path)
    return Decoded(path, decoded, report)


def decode_files(
    paths, lci=None, *, block_size=None, ref_interval=None, segment_size=0, samples=None,
    bits=None, npartitions=None, resolution=None, signed=None, msb=None, flags=None,
):
    """A dask.bag.Bag of Decoded(path, samples, report), one per path, in order.

    The decoding arguments are decode()'s, the same for every packet; they
    are checked here by the library, before the graph is built, so that a
    bad one raises at once rather than on every worker. npartitions (the
    number of tasks) is Dask's default unless given. An empty file fails its
    task, and so the computation, with ValueError naming it, as
    decode_file() does.
    """
    params = _core.coding_params(
        lci, block_size=block_size, ref_interval=ref_interval, segment_size=segment_size,
        bits=bits, resolution=resolution, signed=signed, msb=msb, flags=flags,
    )
    _core.coding_capacity(samples)
    if npartitions is not None and _core._unsigned("npartitions", npartitions, 32) == 0:
        raise ValueError("npartitions must be 1 or more")
    paths = [os.fspath(path) for path in paths]
    bag = dask.bag.from_sequence(paths, npartitions=npartitions)
    return bag.map(_decode_one, params=params, samples=samples)


def _hdf5_block(path, dataset, offset):
    import h5py

    from . import hdf5

    with h5py.File(path, "r") as file:
        return hdf5.read_chunk(file[dataset], offset)


def read_hdf5(path, dataset):
    """A dask.array of the dataset at `dataset` of the HDF5 or netCDF-4 file
    at `path`, chunked as the file is: each task opens the file, reads one
    chunk's stored bytes and decodes them (zerik.hdf5.read_chunk)."""
    import dask.array
    import h5py

    path = os.fspath(path)
    with h5py.File(path, "r") as file:
        source = file[dataset]
        shape, dtype = source.shape, source.dtype
        chunks = source.chunks or shape
    grid = tuple(
        tuple(min(size, whole - start) for start in range(0, whole, size))
        for size, whole in zip(chunks, shape)
    )
    name = f"zerik-hdf5-{dask.base.tokenize(path, dataset, os.stat(path).st_mtime_ns)}"
    graph = {}
    for index in np.ndindex(*(len(axis) for axis in grid)):
        offset = tuple(position * size for position, size in zip(index, chunks))
        graph[(name, *index)] = (_hdf5_block, path, dataset, offset)
    return dask.array.Array(graph, name, grid, dtype=dtype)


def _grib2_block(path):
    from . import grib2

    return np.stack([field.values for field in grib2.read(path)])


def read_grib2(paths):
    """One dask.array of every field of the GRIB2 files at `paths`, stacked
    in order (fields, grid points): one task per file, which reads and
    decodes its fields. Every field must have the same number of points."""
    import dask.array

    from . import grib2

    paths = [os.fspath(path) for path in paths]
    counts = []
    points = set()
    for path in paths:
        with open(path, "rb") as file:
            found = grib2.grid_points(file.read())
        counts.append(len(found))
        points.update(found)
    if len(points) > 1:
        raise ValueError(f"the fields have different numbers of grid points: {sorted(points)}")
    width = points.pop() if points else 0
    name = f"zerik-grib2-{dask.base.tokenize(paths, [os.stat(path).st_mtime_ns for path in paths])}"
    kept = [(path, count) for path, count in zip(paths, counts) if count]
    if not kept:
        return dask.array.empty((0, width), dtype=np.float64)
    graph = {(name, number, 0): (_grib2_block, path) for number, (path, _) in enumerate(kept)}
    chunks = (tuple(count for _, count in kept), (width,))
    return dask.array.Array(graph, name, chunks, dtype=np.float64)
