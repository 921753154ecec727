"""python3 -m zerik quicklook PACKET --lci N -o OUT.png"""

import argparse
import contextlib
import os
import secrets
import sys

from . import __version__, _core, _library


def _number(text):
    """A decimal number, or one with a 0x / 0o / 0b prefix."""
    try:
        return int(text, 10)
    except ValueError:
        return int(text, 0)


def _parser():
    parser = argparse.ArgumentParser(
        prog="python3 -m zerik",
        description="Tools of the Zerik decoder for CCSDS 121.0 packets.",
    )
    parser.add_argument("--version", action="store_true", help="print the versions and exit")
    commands = parser.add_subparsers(dest="command", metavar="COMMAND")
    look = commands.add_parser(
        "quicklook",
        help="draw a packet's samples and coding options to a PNG",
        description="Draws the samples of one packet against their index, marks the reference "
        "samples, shows the coding option of every block beneath, and puts the report in the "
        "title.",
    )
    look.add_argument("packet", metavar="PACKET", help="the coded packet")
    look.add_argument("-o", "--output", required=True, metavar="OUT", help="the PNG to write")
    # The spellings of zerik decode's options.
    look.add_argument("--lci", type=_number, help="the Lossless Compression Info, 0 to 255 (e.g. 34 or 0x22)")
    look.add_argument("-j", "--block-size", type=_number, metavar="J", help="J, without --lci")
    look.add_argument("-r", "--ref-interval", type=_number, metavar="R", help="r, without --lci")
    look.add_argument(
        "--segment-size", type=_number, default=0, metavar="S",
        help="blocks per segment: 0 (default) the reference interval, 64 for libaec's streams",
    )
    look.add_argument("--samples", type=_number, metavar="N", help="samples to decode (32768)")
    look.add_argument(
        "-n", "--bits", "--resolution", dest="bits", type=_number, metavar="BITS",
        help="bits per sample, 1 to 32 (16)",
    )
    look.add_argument("--dpi", type=_number, default=150, help="resolution of the PNG (150)")
    return parser


def _same_file(one, other):
    try:
        return os.path.samefile(one, other)
    except OSError:
        return False


def _create_beside(output):
    """A new file beside `output`, of the permissions a new file gets."""
    directory = os.path.dirname(os.path.abspath(output))
    while True:
        temporary = os.path.join(
            directory, f".{os.path.basename(output)}.{secrets.token_hex(4)}.tmp"
        )
        try:
            return temporary, os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
        except FileExistsError:
            continue


def _write_png(figure, output, dpi):
    """Writes beside the target and renames into place only when complete."""
    temporary, handle = _create_beside(output)
    try:
        with os.fdopen(handle, "wb") as png:
            figure.savefig(png, format="png", dpi=dpi)
            png.flush()
            os.fsync(png.fileno())
        os.replace(temporary, output)
    except BaseException:
        with contextlib.suppress(OSError):
            os.unlink(temporary)
        raise


def _quicklook(arguments):
    from ._quicklook import quicklook

    if _same_file(arguments.packet, arguments.output):
        raise ValueError(f"the output {arguments.output} is the packet itself")
    figure = quicklook(
        arguments.packet, arguments.lci, block_size=arguments.block_size,
        ref_interval=arguments.ref_interval, segment_size=arguments.segment_size,
        samples=arguments.samples, bits=arguments.bits,
    )
    _write_png(figure, arguments.output, arguments.dpi)


def main(argv=None):
    parser = _parser()
    arguments = parser.parse_args(argv)
    if arguments.version:
        print(f"zerik {__version__}, ZerikCore {_core.version()} ({_library.path()})")
        return 0
    if arguments.command is None:
        parser.print_usage(sys.stderr)
        return 2
    try:
        _quicklook(arguments)
    except (OSError, ValueError, TypeError, _core.ZerikError) as error:
        print(f"python3 -m zerik {arguments.command}: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
