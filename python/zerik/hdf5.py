"""HDF5 and netCDF-4 datasets compressed with szip (HDF5's filter 4), read
with ZerikCore whatever the installed HDF5 can decode.

    import zerik.hdf5
    array = zerik.hdf5.read("granule.h5", "/science/radiance")

h5py finds the chunks and hands over their stored bytes (read_direct_chunk);
ZerikCore decodes them. A dataset with no filter, or only filters other
than szip, is read by h5py itself.
"""

import os

import numpy as np

from . import _szip

SZIP = 4  # HDF5's filter identifier


class ChunkError(ValueError):
    """A chunk that does not decode to the bytes it should: damaged or cut."""


def _filters(dataset):
    plist = dataset.id.get_create_plist()
    return [plist.get_filter(index) for index in range(plist.get_nfilters())]


def _chunk_slices(offset, chunk, shape):
    return tuple(slice(start, min(start + size, whole)) for start, size, whole in zip(offset, chunk, shape))


def read_dataset(dataset):
    """The whole of an open h5py Dataset as an ndarray of its dtype."""
    filters = _filters(dataset)
    if [code for code, *_ in filters] != [SZIP]:
        return dataset[()]  # unfiltered, or filters of h5py's own: not ours to decode
    _, _, values, _ = filters[0]
    params = _szip.SzipParams(*values[:4])
    shape, chunk = dataset.shape, dataset.chunks
    out = np.empty(shape, dtype=dataset.dtype)
    identifier = dataset.id
    count = identifier.get_num_chunks()
    whole_chunks = int(np.prod([-(-size // part) for size, part in zip(shape, chunk)]))
    if count < whole_chunks:
        out.fill(dataset.fillvalue)  # chunks never written read as the fill value
    chunk_bytes = int(np.prod(chunk)) * out.itemsize
    scratch = np.empty(chunk, dtype=out.dtype)
    # A chunk that spans every dimension but the first lies contiguous in
    # the result: it decodes in place.
    in_place = tuple(chunk[1:]) == tuple(shape[1:])
    for index in range(count):
        info = identifier.get_chunk_info(index)
        offset = info.chunk_offset
        where = _chunk_slices(offset, chunk, shape)
        mask, stored = identifier.read_direct_chunk(offset)
        target = out[where]
        direct = in_place and target.shape == tuple(chunk)
        room = target if direct else scratch
        if mask & 1:  # szip skipped for this chunk: stored as it is
            np.copyto(room.reshape(-1).view(np.uint8), np.frombuffer(stored, np.uint8, chunk_bytes))
            written = chunk_bytes
        else:
            written, report = params.decode_into(stored, room)
            if written != chunk_bytes:
                raise ChunkError(
                    f"{dataset.name}: the chunk at {tuple(offset)} decodes to {written} of its "
                    f"{chunk_bytes} bytes (stream end: {report.end})"
                )
        if not direct:
            target[...] = scratch[tuple(slice(0, stop - start) for start, stop in
                                        ((part.start, part.stop) for part in where))]
    return out


def read(path, dataset):
    """The dataset at `dataset` (a path inside the file) of the HDF5 or
    netCDF-4 file at `path`, as an ndarray of the dataset's dtype.

    Raises ChunkError for a chunk that does not decode whole, KeyError for
    a dataset the file does not hold.
    """
    import h5py

    with h5py.File(os.fspath(path), "r") as file:
        return read_dataset(file[dataset])
