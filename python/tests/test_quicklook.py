import io
import os
import subprocess
import sys

import numpy as np
import pytest
from conftest import EXAMPLE, EXAMPLE_LCI, WORKED, WORKED_LCI, signal

import zerik
from zerik import _blocks, _core
from zerik import _library as lib
from zerik.__main__ import main

pytest.importorskip("matplotlib")


def block_map(data, lci, **options):
    params = _core.coding_params(lci, segment_size=options.pop("segment_size", 0))
    return _blocks.decode_with_blocks(data, params, **options)


def test_worked_packet_blocks():
    _, _, blocks = block_map(WORKED.read_bytes(), WORKED_LCI)
    assert blocks.options.tolist() == [lib.OPTION_SPLIT_K0 + 1, lib.OPTION_ZERO_BLOCK]
    assert blocks.references.tolist() == [0]


@pytest.mark.parametrize("cut", [None, 3000, 41])
def test_block_map_agrees_with_the_report(cut):
    packet = EXAMPLE.read_bytes()[:cut]
    decoded, report, blocks = block_map(packet, EXAMPLE_LCI)
    assert np.array_equal(decoded, zerik.decode(packet, EXAMPLE_LCI))
    assert blocks.options.size == report.blocks
    counts = np.bincount(blocks.options, minlength=lib.OPTION_COUNT).tolist()
    assert counts == list(report.options.values())
    # One reference sample at the start of every interval of 64 blocks of 16.
    assert blocks.references.tolist() == list(range(0, 16 * report.blocks, 16 * 64))
    assert blocks.references.size == report.references


# (bits, storage, aec's options, flags): option identifiers of 2 (the
# restricted set), 3, 4 and 5 bits.
WIDTHS = [
    (4, "u1", ["-t"], zerik.RESTRICTED),
    (8, "u1", [], 0),
    (12, "<u2", [], 0),
    (24, "<u4", ["-3"], zerik.THREE_BYTE),
    (32, "<u4", ["-s"], zerik.SIGNED),
]


@pytest.mark.parametrize("bits, storage, options, flags", WIDTHS)
def test_block_map_and_figure_of_every_identifier_width(tmp_path, bits, storage, options, flags):
    from conftest import aec_executable

    count = 2 * 16 * 32 + 40
    values = signal(count, bits=bits, seed=bits).astype(np.int64)
    raw, coded = tmp_path / "samples.raw", tmp_path / "samples.aec"
    if "-3" in options:
        raw.write_bytes(values.astype("<u4").view(np.uint8).reshape(-1, 4)[:, :3].tobytes())
    else:
        values.astype(storage).tofile(raw)
    subprocess.run([aec_executable(), "-n", str(bits), "-j", "16", "-r", "32", *options, raw, coded],
                   check=True)
    params = _core.coding_params(block_size=16, ref_interval=32, segment_size=64, bits=bits,
                                 flags=flags | zerik.PREPROCESS)
    decoded, report, blocks = _blocks.decode_with_blocks(coded.read_bytes(), params, count)
    expected = values.astype(storage).view(decoded.dtype) if flags & zerik.SIGNED else values
    assert np.array_equal(decoded, expected)
    assert np.bincount(blocks.options, minlength=lib.OPTION_COUNT).tolist() == list(report.options.values())
    assert blocks.references.tolist() == list(range(0, count, 16 * 32))
    figure = zerik.quicklook(coded, block_size=16, ref_interval=32, segment_size=64, bits=bits,
                             flags=flags | zerik.PREPROCESS, samples=count)
    assert f"{bits}-bit" in figure.axes[0].get_title(loc="left")


def test_every_option_has_a_colour_of_its_own():
    from zerik import _quicklook

    colours = _quicklook._option_colours()
    assert ((colours >= 0) & (colours <= 1)).all()
    assert len({tuple(colour) for colour in colours}) == lib.OPTION_COUNT


def test_block_map_of_libaec_stream_with_every_option(aec_encode):
    count = 3 * 16 * 128 + 40
    stream = aec_encode(signal(count, seed=3), 16, 128)
    _, report, blocks = block_map(stream, zerik.lci_for(16, 128), segment_size=64, samples=count)
    assert np.bincount(blocks.options, minlength=lib.OPTION_COUNT).tolist() == list(report.options.values())
    assert blocks.references.tolist() == [0, 16 * 128, 2 * 16 * 128, 3 * 16 * 128]


def test_figure_shows_samples_references_options_and_report():
    figure = zerik.quicklook(EXAMPLE, EXAMPLE_LCI)
    decoded, report = zerik.decode_file_with_report(EXAMPLE, EXAMPLE_LCI)
    signal_axes, strip_axes = figure.axes
    samples_line, references_line = signal_axes.lines
    assert np.array_equal(samples_line.get_ydata(), decoded)
    # The first sample of every interval of 64 blocks of 16.
    assert references_line.get_xdata().tolist() == list(range(0, report.samples, 16 * 64))
    assert references_line.get_xdata().size == report.references
    assert np.array_equal(references_line.get_ydata(), decoded[references_line.get_xdata()])
    (strip,) = strip_axes.images
    assert strip.get_array().shape[:2] == (1, report.blocks)
    title = signal_axes.get_title(loc="left")
    for piece in ["J = 16", "r = 64", f"{report.samples} samples", "ratio", "ended clean"]:
        assert piece in title
    ratio = report.samples * 16 / report.bits_used
    assert f"ratio {ratio:.2f} : 1" in title
    assert EXAMPLE.name in figure._suptitle.get_text()
    legend_texts = [text.get_text() for text in strip_axes.get_legend().get_texts()]
    assert sum(int(text.rsplit(": ", 1)[1]) for text in legend_texts) == report.blocks
    png = io.BytesIO()
    figure.savefig(png, format="png")
    assert png.getvalue().startswith(b"\x89PNG")
    assert "matplotlib.pyplot" not in sys.modules


def test_figure_of_packet_without_blocks():
    figure = zerik.quicklook(b"\0", EXAMPLE_LCI)  # fill alone
    assert "0 samples in 0 blocks" in figure.axes[0].get_title(loc="left")
    assert not figure.axes[1].images
    figure.savefig(io.BytesIO(), format="png")
    with pytest.raises(ValueError, match="empty: no coded data"):
        zerik.quicklook(b"", EXAMPLE_LCI)


def cut_lines(axes):
    return [line for line in axes.lines if line.get_linestyle() == "--"]


@pytest.mark.parametrize("cut", [2000, 1500, 41])
def test_figure_of_a_truncated_packet_marks_the_cut(cut):
    packet = EXAMPLE.read_bytes()[:cut]
    decoded, report, blocks = block_map(packet, EXAMPLE_LCI)
    assert report.end == zerik.End.TRUNCATED
    # The block the data end in starts where the samples first differ from
    # the whole packet's, give or take the samples its bits still held.
    whole = zerik.decode(EXAMPLE.read_bytes(), EXAMPLE_LCI)
    first_wrong = np.flatnonzero(decoded != whole[: decoded.size])[0]
    start = decoded.size - 16
    assert start <= first_wrong and blocks.last_start == start

    figure = zerik.quicklook(packet, EXAMPLE_LCI, name="cut")
    signal_axes, strip_axes = figure.axes
    assert "ended truncated" in signal_axes.get_title(loc="left")
    assert "cut" in figure._suptitle.get_text()
    for axes in (signal_axes, strip_axes):
        (line,) = cut_lines(axes)
        assert line.get_xdata()[0] == start - 0.5
    assert str(start) in cut_lines(signal_axes)[0].get_label()
    # The value axis fits the samples before the cut, not the garbage after.
    low, high = signal_axes.get_ylim()
    good = decoded[:start]
    assert low <= good.min() and good.max() <= high
    assert high - low <= 1.2 * max(int(good.max()) - int(good.min()), 20)
    assert decoded[start:].max() > high or decoded[start:].min() < low
    figure.savefig(io.BytesIO(), format="png")


@pytest.mark.parametrize("samples", [None, 1000])  # ended clean, at the capacity
def test_figure_of_a_packet_not_cut_short_has_no_cut(samples):
    figure = zerik.quicklook(EXAMPLE, EXAMPLE_LCI, samples=samples)
    assert not cut_lines(figure.axes[0]) and not cut_lines(figure.axes[1])


def test_command_writes_the_png(tmp_path):
    out = tmp_path / "look.png"
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run(
        [sys.executable, "-m", "zerik", "quicklook", str(EXAMPLE), "--lci", "34", "-o", str(out)],
        env=env, capture_output=True, text=True,
    )
    assert (done.returncode, done.stdout, done.stderr) == (0, "", "")
    assert out.read_bytes().startswith(b"\x89PNG")
    assert os.listdir(tmp_path) == ["look.png"]


@pytest.mark.parametrize(
    "arguments, message",
    [
        (["--lci", "0"], "no block size"),
        (["--lci", "0x0f"], "no reference"),
        (["--lci", "34", "--block-size", "16"], "not both"),
        (["--block-size", "16"], "both block_size and ref_interval"),
        (["--lci", "300"], "between 0 and 255, not 300 (Quenby would take its low 8 bits, 44)"),
        (["-j", "65", "-r", "32"], "out of range"),
    ],
)
def test_command_errors_leave_the_output_alone(tmp_path, capsys, arguments, message):
    out = tmp_path / "look.png"
    out.write_bytes(b"earlier")
    assert main(["quicklook", str(EXAMPLE), "-o", str(out)] + arguments) == 1
    assert message in capsys.readouterr().err
    assert out.read_bytes() == b"earlier"
    assert os.listdir(tmp_path) == ["look.png"]


@pytest.mark.parametrize(
    "arguments",
    [
        ["-j", "16", "-r", "64", "-n", "16"],
        ["--block-size", "16", "--ref-interval", "64", "--bits", "16", "--segment-size", "0"],
        ["--lci", "0x22", "--resolution", "16", "--samples", "8192"],
    ],
)
def test_command_takes_the_spellings_of_zerik(tmp_path, arguments):
    out = tmp_path / "look.png"
    assert main(["quicklook", str(EXAMPLE), "-o", str(out)] + arguments) == 0
    assert out.read_bytes().startswith(b"\x89PNG")


def test_command_refuses_missing_packet_and_writing_over_it(tmp_path, capsys):
    assert main(["quicklook", str(tmp_path / "absent"), "--lci", "34", "-o", str(tmp_path / "x.png")]) == 1
    assert "absent" in capsys.readouterr().err
    packet = tmp_path / "packet.aec"
    packet.write_bytes(EXAMPLE.read_bytes())
    assert main(["quicklook", str(packet), "--lci", "34", "-o", str(packet)]) == 1
    assert "is the packet itself" in capsys.readouterr().err
    assert packet.read_bytes() == EXAMPLE.read_bytes()
    empty = tmp_path / "empty.aec"
    empty.touch()
    assert main(["quicklook", str(empty), "--lci", "34", "-o", str(tmp_path / "x.png")]) == 1
    assert capsys.readouterr().err == f"python3 -m zerik quicklook: {empty}: empty: no coded data\n"
    assert sorted(os.listdir(tmp_path)) == ["empty.aec", "packet.aec"]


def test_command_that_fails_while_writing_leaves_the_output_alone(tmp_path, capsys, monkeypatch):
    from matplotlib.figure import Figure

    def fail_halfway(figure, target, **options):
        target.write(b"half a PNG")
        raise OSError("disk full")

    monkeypatch.setattr(Figure, "savefig", fail_halfway)
    out = tmp_path / "look.png"
    out.write_bytes(b"earlier")
    assert main(["quicklook", str(EXAMPLE), "--lci", "34", "-o", str(out)]) == 1
    assert "disk full" in capsys.readouterr().err
    assert out.read_bytes() == b"earlier"
    assert os.listdir(tmp_path) == ["look.png"]
