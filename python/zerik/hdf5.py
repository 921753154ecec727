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


def szip_params(dataset):
    """The SzipParams of a dataset whose only filter is szip, else None."""
    filters = _filters(dataset)
    if [code for code, *_ in filters] != [SZIP]:
        return None
    _, _, values, _ = filters[0]
    return _szip.SzipParams(*values[:4])


def decode_chunk(dataset, params, offset, room, stored_for_sure=False):
    """Decodes the stored chunk at `offset` into `room` (an array of the
    chunk's whole shape): False when the file holds no such chunk."""
    identifier = dataset.id
    if not stored_for_sure and identifier.get_chunk_info_by_coord(tuple(offset)).byte_offset is None:
        return False
    mask, stored = identifier.read_direct_chunk(tuple(offset))
    if mask & 1:  # szip skipped for this chunk: stored as it is
        if len(stored) != room.nbytes:
            raise ChunkError(
                f"{dataset.name}: the chunk at {tuple(offset)}, stored without szip, holds "
                f"{len(stored)} of its {room.nbytes} bytes"
            )
        np.copyto(room.reshape(-1).view(np.uint8), np.frombuffer(stored, np.uint8, room.nbytes))
        return True
    written, report = params.decode_into(stored, room)
    if written != room.nbytes:
        raise ChunkError(
            f"{dataset.name}: the chunk at {tuple(offset)} decodes to {written} of its "
            f"{room.nbytes} bytes (stream end: {report.end})"
        )
    return True


def read_chunk(dataset, offset):
    """The part of an open h5py Dataset that its chunk at `offset` holds
    (edge chunks cut to the dataset), as an ndarray."""
    params = szip_params(dataset)
    where = _chunk_slices(offset, dataset.chunks, dataset.shape)
    if params is None:
        return dataset[where]
    room = np.empty(dataset.chunks, dtype=dataset.dtype)
    if not decode_chunk(dataset, params, offset, room):
        room.fill(dataset.fillvalue)
    return room[tuple(slice(0, part.stop - part.start) for part in where)]


def read_dataset(dataset):
    """The whole of an open h5py Dataset as an ndarray of its dtype."""
    params = szip_params(dataset)
    if params is None:
        return dataset[()]  # unfiltered, or filters of h5py's own: not ours to decode
    shape, chunk = dataset.shape, dataset.chunks
    out = np.empty(shape, dtype=dataset.dtype)
    identifier = dataset.id
    count = identifier.get_num_chunks()
    whole_chunks = int(np.prod([-(-size // part) for size, part in zip(shape, chunk)]))
    if count < whole_chunks:
        out.fill(dataset.fillvalue)  # chunks never written read as the fill value
    scratch = np.empty(chunk, dtype=out.dtype)
    # A chunk that spans every dimension but the first lies contiguous in
    # the result: it decodes in place.
    in_place = tuple(chunk[1:]) == tuple(shape[1:])
    for index in range(count):
        offset = identifier.get_chunk_info(index).chunk_offset
        where = _chunk_slices(offset, chunk, shape)
        target = out[where]
        direct = in_place and target.shape == tuple(chunk)
        decode_chunk(dataset, params, offset, target if direct else scratch, stored_for_sure=True)
        if not direct:
            target[...] = scratch[tuple(slice(0, part.stop - part.start) for part in where)]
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
