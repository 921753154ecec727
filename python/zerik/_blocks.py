"""The coding option and reference flag of every block, read from the
narration.

ZerikCore's report counts the blocks of each option; the quick-look picture
wants every block's. Rather than walk the blocks a second time in Python (a
second decoder), this asks zerik_decode_narrated for the narration and reads
its fixed lines (README, "The console log"):

    [byte:B|sz:S][REL:N|SNU:L] BLOCK-ID(): I  OPTION-ID(): O
      KS01[_R__] K-split with ref sample

A block line whose identifier was read ends in "OPTION-ID(): O"; the line
after it names the option and carries "[_R" when the block began with a
reference sample. Identifier 0 is a zero-block run "ZB(n)" of n blocks (the
reference, if any, on the first) or the second extension "SE"; an identifier
0 that the end of the data leaves without a second line is fill, no block.
"""

import ctypes
import re
from dataclasses import dataclass

import numpy as np

from . import _core
from . import _library as lib

_BLOCK_LINE = re.compile(rb"\[REL:(\d+)\|SNU:\d+\] BLOCK-ID\(\): \d+  OPTION-ID\(\): (\d+)$")
# "  KS05[_R__] ...", "  NO  [_ __] ...", "  ZB  [_R_ ] ZB(3) ...", "  SE  [_ _ ] ...":
# the reference flag is the R or blank after "[_".
_OPTION_LINE = re.compile(rb"  (?:KS\d\d|NO  |ZB  |SE  )\[_([R ])")
_ZERO_RUN = re.compile(rb"ZB\((\d+)\)")


@dataclass(frozen=True)
class BlockMap:
    options: np.ndarray  # per block, its ZERIK_OPTION_ index (0 zero block ... 16 no compression)
    references: np.ndarray  # sample index of every reference sample
    last_start: int  # the first sample of the last block (of a zero-block run, its first); 0 if none


def parse_narration(text):
    """The BlockMap of a narration (bytes)."""
    options = []
    references = []
    last_start = 0
    lines = text.split(b"\n")
    for number, line in enumerate(lines):
        block = _BLOCK_LINE.search(line)
        if block is None:
            continue
        first_sample, identifier = int(block.group(1)), int(block.group(2))
        option_line = lines[number + 1] if number + 1 < len(lines) else b""
        option = _OPTION_LINE.match(option_line)
        if option is None:
            continue  # the end of the data came before the option's line: fill
        last_start = first_sample
        if option.group(1) == b"R":
            references.append(first_sample)
        if identifier == 0:
            run = _ZERO_RUN.search(option_line)
            if run is not None:
                options.extend([lib.OPTION_ZERO_BLOCK] * int(run.group(1)))
            else:
                options.append(lib.OPTION_SECOND_EXTENSION)
        elif identifier == 15:
            options.append(lib.OPTION_NO_COMPRESSION)
        else:
            options.append(lib.OPTION_SPLIT_K0 + identifier - 1)
    return BlockMap(
        np.array(options, dtype=np.uint8), np.array(references, dtype=np.int64), last_start
    )


def decode_with_blocks(data, params, samples=None, name=None):
    """Decodes like decode_with_report and maps the blocks: (array, Report, BlockMap)."""
    pieces = []

    def collect(context, text, length):
        pieces.append(ctypes.string_at(text, length))

    narrate = lib.zerik_narrate_fn(collect)
    decoded, report = _core.run_decode(data, params, samples, narrate, name=name)
    return decoded, report, parse_narration(b"".join(pieces))
