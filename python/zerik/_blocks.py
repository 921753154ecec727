"""The coding option and reference flag of every block, from ZerikCore's
block map (zerik_blocks).

ZerikCore's report counts the blocks of each option; the quick-look picture
wants every block's. zerik_blocks walks the stream as the decoder does and
hands back one entry per coded block, a run of zero blocks being one entry;
a block that the end of the data cut is mapped, the fill after the last
block is not.
"""

import ctypes
from dataclasses import dataclass

import numpy as np

from . import _core
from . import _library as lib


@dataclass(frozen=True)
class BlockMap:
    options: np.ndarray  # per block, its ZERIK_OPTION_ index (0 zero block ... 32 no compression)
    references: np.ndarray  # sample index of every reference sample
    last_start: int  # the first sample of the last block (of a zero-block run, its first); 0 if none


def _map(packet, params, capacity):
    c_params = _core._c_params(params)
    count = ctypes.c_size_t()
    core = lib.library()
    # Once for the count, once into room for it: a map is small beside the
    # samples, and a quick look is not timed.
    _core._check(core.zerik_blocks(packet.ctypes.data, packet.size, ctypes.byref(c_params),
                                   capacity, None, 0, ctypes.byref(count), None))
    entries = (lib.zerik_block * max(count.value, 1))()
    _core._check(core.zerik_blocks(packet.ctypes.data, packet.size, ctypes.byref(c_params),
                                   capacity, entries, count.value, ctypes.byref(count), None))
    return entries, count.value


def block_map(data, params, samples=None):
    """The BlockMap of `data` decoded with params, up to `samples` (decode()'s
    default when None)."""
    packet = _core.byte_view(data)
    entries, count = _map(packet, params, _core.coding_capacity(samples))
    table = np.ctypeslib.as_array(entries)[:count]
    fields = {name: table[name].astype(np.int64) for name in ("option", "samples", "reference")}
    starts = np.cumsum(fields["samples"]) - fields["samples"]
    # A run's entry stands for each of its blocks.
    blocks = np.where(fields["option"] == lib.OPTION_ZERO_BLOCK,
                      -(-fields["samples"] // params.block_size), 1)
    return BlockMap(
        np.repeat(fields["option"], blocks).astype(np.uint8),
        starts[fields["reference"] != 0],
        int(starts[-1]) if count else 0,
    )


def decode_with_blocks(data, params, samples=None, name=None):
    """Decodes like decode_with_report and maps the blocks: (array, Report, BlockMap)."""
    decoded, report = _core.run_decode(data, params, samples, name=name)
    return decoded, report, block_map(data, params, samples)
