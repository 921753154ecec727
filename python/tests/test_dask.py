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
            data = example[: rng.integers(1, len(example) + 1)]
        else:
            data = rng.integers(0, 256, rng.integers(1, 3000), dtype=np.uint8).tobytes()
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


@pytest.mark.parametrize(
    "arguments, error",
    [
        ({"lci": 0}, zerik.ZerikError),
        ({"block_size": 65, "ref_interval": 32}, zerik.ZerikError),
        ({"lci": EXAMPLE_LCI, "bits": 17}, zerik.ZerikError),
        ({"lci": 300}, ValueError),
        ({"lci": EXAMPLE_LCI, "samples": -1}, ValueError),
        ({"lci": EXAMPLE_LCI, "npartitions": 0}, ValueError),
    ],
)
def test_bad_parameters_fail_before_the_graph_is_built(packets, monkeypatch, arguments, error):
    def no_graph(*args, **kwargs):
        raise AssertionError("the graph was built")

    monkeypatch.setattr(zerik.dask.dask.bag, "from_sequence", no_graph)
    with pytest.raises(error):
        zerik.dask.decode_files(packets, **arguments)


def test_an_empty_file_fails_naming_it(packets, tmp_path):
    empty = tmp_path / "empty.aec"
    empty.touch()
    bag = zerik.dask.decode_files([packets[1], empty], EXAMPLE_LCI)
    with pytest.raises(ValueError, match=f"{empty}: empty: no coded data"):
        bag.compute(scheduler="sync")


def test_without_a_cluster_the_bag_runs_locally(packets):
    bag = zerik.dask.decode_files(packets[:10], block_size=16, ref_interval=64)
    assert [item.report for item in bag.compute(scheduler="sync")] == [
        zerik.decode_file_with_report(path, EXAMPLE_LCI)[1] for path in packets[:10]
    ]
