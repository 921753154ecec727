"""A quick-look picture of one packet: its samples, its reference samples,
the coding option of every block, and the report in the title.

Built on matplotlib's object interface (a Figure, no pyplot): no window, no
global state, the same in a notebook, a script or a headless server.
"""

import os

import numpy as np

from . import _blocks, _core
from . import _library as lib

# One colour per coding option, by its ZERIK_OPTION_ index: zero blocks pale
# grey, the second extension pink, sample splitting from k = 0 (the
# fundamental sequence) to the largest k of 32-bit samples along turbo, blue
# to red as the blocks cost more bits, with neighbouring k told apart; no
# compression black.
_SPLIT_COLOURS = lib.OPTION_SPLIT_K_MAX + 1  # k = 0 to 29


def _option_colours():
    from matplotlib import colormaps

    colours = np.full((lib.OPTION_COUNT, 4), np.nan)  # an option left out cannot pass for one
    colours[lib.OPTION_ZERO_BLOCK] = (0.87, 0.87, 0.87, 1.0)
    colours[lib.OPTION_SECOND_EXTENSION] = (0.96, 0.65, 0.78, 1.0)
    colours[lib.OPTION_SPLIT_K0 : lib.OPTION_SPLIT_K0 + _SPLIT_COLOURS] = colormaps["turbo"](
        np.linspace(0.05, 0.95, _SPLIT_COLOURS)
    )
    colours[lib.OPTION_NO_COMPRESSION] = (0.0, 0.0, 0.0, 1.0)
    return colours


def _option_label(option):
    if option == lib.OPTION_ZERO_BLOCK:
        return "zero block"
    if option == lib.OPTION_SECOND_EXTENSION:
        return "second ext."
    if option == lib.OPTION_NO_COMPRESSION:
        return "no compression"
    k = option - lib.OPTION_SPLIT_K0
    return "FS (k = 0)" if k == 0 else f"k = {k}"


def _count(number, noun):
    return f"{number} {noun}" + ("" if number == 1 else "s")


def _report_line(lci, params, size, report):
    bits = params.resolution or 16
    # Over the bits that the decoded blocks took, so that a packet cut short
    # or longer than the samples asked for still shows its coding's ratio.
    ratio = report.samples * bits / report.bits_used if report.bits_used else 0.0
    segment = "interval" if params.segment_size == 0 else _count(params.segment_size, "block")
    return (
        ("" if lci is None else f"LCI {lci}: ")
        + f"J = {params.block_size}, r = {_count(params.ref_interval, 'block')}, "
        f"segment = {segment}, {bits}-bit  |  {_count(report.samples, 'sample')} in "
        f"{_count(report.blocks, 'block')}, {_count(report.references, 'reference')}  |  "
        f"{_count(size, 'byte')}, ratio {ratio:.2f} : 1  |  "
        f"ended {report.end}, {_count(report.bits_left, 'bit')} left"
    )


_CUT_COLOUR = "#b00000"


def _mark_cut(signal, strip, cut, decoded):
    """A line where the data end inside a block, the meaningless samples
    after it shaded, and the value axis fitted to the samples before it."""
    for axes, label in ((signal, f"cut: the data end in the block from sample {cut}"), (strip, None)):
        axes.axvspan(cut - 0.5, decoded.size - 0.5, color=_CUT_COLOUR, alpha=0.08, linewidth=0)
        axes.axvline(cut - 0.5, color=_CUT_COLOUR, linestyle="--", linewidth=1.0, zorder=4,
                     label=label)
    if cut:
        low, high = int(decoded[:cut].min()), int(decoded[:cut].max())
        margin = max((high - low) * 0.05, 1.0)
        signal.set_ylim(low - margin, high + margin)


def quicklook(
    packet, lci=None, *, block_size=None, ref_interval=None, segment_size=0, samples=None,
    bits=None, name=None, resolution=None, signed=None, msb=None, flags=None,
):
    """A matplotlib Figure of one packet.

    packet  a path, or the coded bytes (anything decode() takes)
    name    what the title calls the packet; the file name by default
    The other arguments are decode()'s.
    """
    from matplotlib.figure import Figure
    from matplotlib.patches import Patch

    params = _core.coding_params(
        lci, block_size=block_size, ref_interval=ref_interval, segment_size=segment_size,
        bits=bits, resolution=resolution, signed=signed, msb=msb, flags=flags,
    )
    path = None
    if isinstance(packet, (str, os.PathLike)):
        path = os.fspath(packet)
        data = _core.read_packet(path)
        name = name or os.path.basename(path)
    else:
        data = packet
        name = name or "packet"
    decoded, report, blocks = _blocks.decode_with_blocks(data, params, samples, path)
    size = _core.byte_view(data).size

    # A stream that ends inside a block is cut there: the samples of that
    # block and after it are meaningless, and would stretch the value axis.
    cut = (
        min(blocks.last_start, decoded.size) if report.end == _core.End.TRUNCATED else None
    )

    figure = Figure(figsize=(11, 5.6), dpi=150, layout="constrained")
    signal, strip = figure.subplots(
        2, 1, sharex=True, gridspec_kw={"height_ratios": [5, 1]}
    )
    index = np.arange(decoded.size)
    signal.plot(index, decoded, color="#1f3b73", linewidth=0.7, label="samples")
    references = blocks.references[blocks.references < decoded.size]
    signal.plot(
        references, decoded[references], linestyle="none", marker="o", markersize=3.2,
        markerfacecolor="#e8871e", markeredgecolor="#8a4a05", markeredgewidth=0.5,
        label=f"reference samples ({references.size})", zorder=3,
    )
    if cut is not None:
        _mark_cut(signal, strip, cut, decoded)
    signal.set_ylabel("sample value (DN)")
    signal.grid(True, color="0.88", linewidth=0.6)
    signal.set_axisbelow(True)
    signal.legend(loc="best", fontsize=8, framealpha=0.9)
    signal.margins(x=0)
    signal.set_title(
        _report_line(lci, params, size, report), fontsize=8.5, loc="left",
        color="black" if report.end == _core.End.CLEAN else _CUT_COLOUR,
    )
    figure.suptitle(f"Quick look: {name}", fontsize=12, fontweight="bold", x=0.01,
                    horizontalalignment="left")

    colours = _option_colours()
    span = blocks.options.size * params.block_size
    if blocks.options.size:
        strip.imshow(
            colours[blocks.options][np.newaxis, :, :], aspect="auto", interpolation="nearest",
            extent=(-0.5, span - 0.5, 0, 1),
        )
    else:
        strip.text(0.5, 0.5, "no coded blocks", transform=strip.transAxes, color="0.4",
                   horizontalalignment="center", verticalalignment="center")
    strip.set_yticks([])
    strip.set_ylabel("option", rotation=0, horizontalalignment="right", verticalalignment="center")
    strip.set_xlabel("sample index")
    strip.set_xlim(-0.5, max(decoded.size, 1) - 0.5)
    used = np.flatnonzero(np.bincount(blocks.options, minlength=lib.OPTION_COUNT))
    handles = [
        Patch(facecolor=colours[option], edgecolor="0.4", linewidth=0.4,
              label=f"{_option_label(option)}: {report.options[_core.OPTION_NAMES[option]]}")
        for option in used
    ]
    rows = 1 if len(handles) <= 9 else 2
    columns = max(-(-len(handles) // rows), 1)
    # The legend fills column by column: order the entries so that they read
    # across the rows.
    order = [i for column in range(columns) for i in (column, column + columns) if i < len(handles)]
    strip.legend(
        handles=[handles[i] for i in order], loc="upper center", bbox_to_anchor=(0.5, -0.6),
        ncol=columns, fontsize=7.5, frameon=False, title="blocks per coding option",
        title_fontsize=7.5,
    )
    return figure
