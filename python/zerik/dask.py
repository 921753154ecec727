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
"""

import os
from typing import NamedTuple

import dask.bag
import numpy as np

from . import _core


class Decoded(NamedTuple):
    path: str
    samples: np.ndarray
    report: _core.Report


def _decode_one(path, params, samples):
    decoded, report = _core.run_decode(_core.read_packet(path), params, samples)
    return Decoded(path, decoded, report)


def decode_files(
    paths, lci=None, *, block_size=None, ref_interval=None, segment_size=0, samples=None,
    resolution=None, npartitions=None,
):
    """A dask.bag.Bag of Decoded(path, samples, report), one per path, in order.

    The decoding arguments are decode()'s, the same for every packet; they
    are checked here, before anything is sent to the cluster. npartitions
    (the number of tasks) is Dask's default unless given.
    """
    params = _core.coding_params(
        lci, block_size=block_size, ref_interval=ref_interval, segment_size=segment_size,
        resolution=resolution,
    )
    if samples is not None:
        _core.coding_capacity(samples)
    paths = [os.fspath(path) for path in paths]
    bag = dask.bag.from_sequence(paths, npartitions=npartitions)
    return bag.map(_decode_one, params=params, samples=samples)
