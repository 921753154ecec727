import numpy as np
import pytest
from conftest import EXAMPLE, EXAMPLE_LCI

import zerik

distributed = pytest.importorskip("distributed")
import zerik.dask  # noqa: E402


@pytest.fixture(scope="module")
def packets(tmp_path_factory):
    """1000 packet files: the example cut at many lengths (clean and
    truncated ends) and random bytes, which decode to something too."""
    folder = tmp_path_factory.mktemp("packets")
    example = EXAMPLE.read_bytes()
    rng = np.random.default_rng(5)
    paths = []
    for number in range(1000):
        if number % 2:
            data = example[: rng.integers(0, len(example) + 1)]
        else:
            data = rng.integers(0, 256, rng.integers(0, 3000), dtype=np.uint8).tobytes()
        path = folder / f"packet{number:04d}.aec"
        path.write_bytes(data)
        paths.append(path)
    return paths


def test_cluster_decodes_every_packet_as_the_serial_call(packets, tmp_path):
    serial = [zerik.decode_file_with_report(path, EXAMPLE_LCI) for path in packets]
    # Two worker processes: the tasks, the arrays and the reports cross
    # process boundaries as they would between machines.
    with distributed.LocalCluster(
        n_workers=2, threads_per_worker=2, processes=True, dashboard_address=None,
        local_directory=tmp_path,
    ) as cluster, distributed.Client(cluster):
        decoded = zerik.dask.decode_files(packets, EXAMPLE_LCI, npartitions=20).compute()
    assert [item.path for item in decoded] == [str(path) for path in packets]
    for item, (samples, report) in zip(decoded, serial):
        assert np.array_equal(item.samples, samples)
        assert item.report == report
    assert {item.report.end for item in decoded} == set(zerik.End) - {zerik.End.CAPACITY}


def test_bad_parameters_fail_before_the_cluster(packets):
    with pytest.raises(zerik.ZerikError):
        zerik.dask.decode_files(packets, 0)
    with pytest.raises(ValueError):
        zerik.dask.decode_files(packets, EXAMPLE_LCI, samples=-1)


def test_without_a_cluster_the_bag_runs_locally(packets):
    bag = zerik.dask.decode_files(packets[:10], block_size=16, ref_interval=64)
    assert [item.report for item in bag.compute(scheduler="sync")] == [
        zerik.decode_file_with_report(path, EXAMPLE_LCI)[1] for path in packets[:10]
    ]
