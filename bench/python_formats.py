#!/usr/bin/python3
"""Reading the formats: zerik.hdf5.read against h5py's own read of the same
szip dataset, and zerik.grib2.read against ecCodes' codes_get_values on the
same messages; the best of several runs, caches warm (each read runs once
before it is timed), the results compared for equality.

    ZERIK_LIBRARY=build/bench/lib/libZerikCore.so.7 bench/python_formats.py [--quick]

Ratios above 1.0 favour zerik. Measured, never gated.
"""

import argparse
import os
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "python"))
import zerik  # noqa: E402
import zerik.grib2  # noqa: E402
import zerik.hdf5  # noqa: E402


def best(function, repeat):
    function()  # warm: the file in the page cache, the libraries loaded
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        result = function()
        times.append(time.perf_counter() - start)
    return min(times), result


def signal(count, seed):
    rng = np.random.default_rng(seed)
    walk = np.cumsum(rng.normal(0, 1.5, count))
    walk[count // 4 : count // 4 + count // 50] += rng.normal(0, 300, count // 50)  # a noisy stretch
    return walk


def hdf5_cases(folder, rows, columns):
    import h5py

    path = folder / "bench.h5"
    cases = []
    with h5py.File(path, "w") as file:
        # (name, dtype, szip mode, pixels per block, chunk)
        for name, dtype, mode, block, chunk in [
            ("u16_nn32", "<u2", "nn", 32, (64, columns)),
            ("u16_ec16_tiles", "<u2", "ec", 16, (256, 250)),
            ("f32_nn32", "<f4", "nn", 32, (64, columns)),
            ("u8_nn16", "u1", "nn", 16, (128, columns)),
        ]:
            values = signal(rows * columns, seed=len(cases)).reshape(rows, columns)
            if dtype == "<f4":
                data = values.astype(np.float32)
            elif mode == "ec":  # entropy coding alone wants small values, as counts are
                data = np.abs(values - values.mean()).astype(dtype) // 8
            else:
                top = np.iinfo(dtype).max
                data = np.clip(values + top // 2, 0, top).astype(dtype)
            file.create_dataset(name, data=data, chunks=chunk, compression="szip",
                                compression_opts=(mode, block))
            cases.append(name)
    return path, cases


def grib2_file(folder, messages, points, bits):
    import eccodes

    path = folder / f"bench{bits}.grib2"
    with open(path, "wb") as out:
        for number in range(messages):
            handle = eccodes.codes_new_from_samples("GRIB2", eccodes.CODES_PRODUCT_GRIB)
            eccodes.codes_set(handle, "Ni", 1000)
            eccodes.codes_set(handle, "Nj", points // 1000)
            eccodes.codes_set(handle, "packingType", "grid_ccsds")
            eccodes.codes_set(handle, "bitsPerValue", bits)
            eccodes.codes_set_values(handle, signal(points, seed=number) + 280.0)
            eccodes.codes_write(handle, out)
            eccodes.codes_release(handle)
    return path


def eccodes_read(path):
    import eccodes

    values = []
    with open(path, "rb") as file:
        while (handle := eccodes.codes_grib_new_from_file(file)) is not None:
            values.append(eccodes.codes_get_values(handle))
            eccodes.codes_release(handle)
    return values


def eccodes_values_only(handles):
    import eccodes

    return [eccodes.codes_get_values(handle) for handle in handles]


def dask_reads(workers, repeat, path, dataset, grib):
    import distributed

    import zerik.dask

    print(f"== zerik.dask on a LocalCluster of {workers} processes against the serial read (ms)")
    with tempfile.TemporaryDirectory() as scratch, distributed.LocalCluster(
        n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None,
        local_directory=scratch,
    ) as cluster, distributed.Client(cluster):
        serial, _ = best(lambda: zerik.hdf5.read(path, dataset), repeat)
        lazy, _ = best(lambda: zerik.dask.read_hdf5(path, dataset).compute(), repeat)
        print(f"hdf5 {dataset:13s} serial {1e3 * serial:8.2f}  cluster {1e3 * lazy:8.2f}   "
              f"ratio {serial / lazy:5.2f}")
        paths = [grib] * 8
        serial, _ = best(lambda: [zerik.grib2.read(one) for one in paths], repeat)
        lazy, _ = best(lambda: zerik.dask.read_grib2(paths).compute(), repeat)
        print(f"grib2 {len(paths)} files       serial {1e3 * serial:8.2f}  cluster {1e3 * lazy:8.2f}   "
              f"ratio {serial / lazy:5.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="small files, few runs (CI)")
    parser.add_argument("--dask", type=int, default=0, metavar="WORKERS",
                        help="also zerik.dask's reads on a LocalCluster of WORKERS processes")
    options = parser.parse_args()
    rows, columns, repeat = (256, 1000, 3) if options.quick else (2048, 2000, 7)
    messages, points = (4, 100_000) if options.quick else (20, 1_000_000)
    print(f"ZerikCore {zerik.version()} from {zerik.library_path()}")
    with tempfile.TemporaryDirectory() as work:
        folder = Path(work)
        import h5py

        path, cases = hdf5_cases(folder, rows, columns)
        print(f"== HDF5 szip, {rows} x {columns} pixels: ms per dataset (best of {repeat})")
        # HDF5's own cache of decoded chunks off: a dataset that fits it would
        # be decoded once and then copied, and each read is to decode.
        with h5py.File(path, "r", rdcc_nbytes=0) as file:
            for name in cases:
                dataset = file[name]
                theirs, expected = best(lambda: dataset[()], repeat)
                try:
                    ours, got = best(lambda: zerik.hdf5.read_dataset(dataset), repeat)
                except zerik.ZerikError as error:
                    print(f"{name:18s} h5py {1e3 * theirs:8.2f}  zerik: {error}")
                    continue
                same = "" if np.array_equal(got, expected) else "  (other values)"
                print(f"{name:18s} h5py {1e3 * theirs:8.2f}  zerik {1e3 * ours:8.2f}   "
                      f"ratio {theirs / ours:5.2f}{same}")
        import eccodes

        print(f"== GRIB2 CCSDS, {messages} messages of {points} points: ms per file (best of {repeat})")
        for bits in (16, 24):
            grib = grib2_file(folder, messages, points, bits)
            theirs, expected = best(lambda: eccodes_read(grib), repeat)
            with open(grib, "rb") as file:
                handles = []
                while (handle := eccodes.codes_grib_new_from_file(file)) is not None:
                    handles.append(handle)
            values_only, _ = best(lambda: eccodes_values_only(handles), repeat)
            for handle in handles:
                eccodes.codes_release(handle)
            ours, fields = best(lambda: zerik.grib2.read(grib), repeat)
            same = all(np.array_equal(field.values, values) for field, values in zip(fields, expected))
            print(f"{bits:2d} bits           ecCodes {1e3 * theirs:8.2f} (values alone "
                  f"{1e3 * values_only:8.2f})  zerik {1e3 * ours:8.2f}   ratio {theirs / ours:5.2f} "
                  f"(values alone {values_only / ours:5.2f}){'' if same else '  (other values)'}")
        if options.dask:
            dask_reads(options.dask, repeat, path, cases[0], grib)
    return 0


if __name__ == "__main__":
    os.environ.setdefault("OMP_NUM_THREADS", "1")
    sys.exit(main())
