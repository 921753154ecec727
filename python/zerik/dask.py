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
    decoded, report = _core.run_decode(_core.read_packet(path), params, samples, name=path)
    return Decoded(path, decoded, report)


def decode_files(
    paths, lci=None, *, block_size=None, ref_interval=None, segment_size=0, samples=None,
    bits=None, npartitions=None, resolution=None,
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
        bits=bits, resolution=resolution,
    )
    _core.coding_capacity(samples)
    if npartitions is not None and _core._unsigned("npartitions", npartitions, 32) == 0:
        raise ValueError("npartitions must be 1 or more")
    paths = [os.fspath(path) for path in paths]
    bag = dask.bag.from_sequence(paths, npartitions=npartitions)
    return bag.map(_decode_one, params=params, samples=samples)
