"""zerik.dask.read_hdf5 and read_grib2: the arrays that the serial reads
give, chunked as the files are, computed on a cluster of processes."""

import numpy as np
import pytest
from grib2_files import coded_message, field_values

import zerik.grib2
import zerik.hdf5

distributed = pytest.importorskip("distributed")
h5py = pytest.importorskip("h5py")
import zerik.dask  # noqa: E402


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("formats")
    data = (np.cumsum(np.random.default_rng(8).integers(-9, 10, 75 * 130)) + 20000).astype("<u2")
    with h5py.File(folder / "szip.h5", "w") as file:
        dataset = file.create_dataset("d", shape=(75, 130), dtype="<u2", chunks=(20, 50),
                                      compression="szip", compression_opts=("nn", 16), fillvalue=3)
        dataset[:60] = data.reshape(75, 130)[:60]  # the last row of chunks never written
    paths = []
    for number, count in enumerate([2, 0, 1, 3]):
        path = folder / f"fields{number}.grib2"
        path.write_bytes(b"".join(coded_message(field_values(180 * 20, seed=number * 10 + k), 16)
                                  for k in range(count)))
        paths.append(path)
    return folder / "szip.h5", paths


def test_arrays_are_the_serial_reads_chunked_as_the_files(files, tmp_path):
    hdf5_path, grib2_paths = files
    lazy_hdf5 = zerik.dask.read_hdf5(hdf5_path, "d")
    lazy_grib2 = zerik.dask.read_grib2(grib2_paths)
    assert lazy_hdf5.chunks == ((20, 20, 20, 15), (50, 50, 30))
    assert lazy_grib2.chunks == ((2, 1, 3), (3600,))
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None, local_directory=tmp_path) as cluster, \
            distributed.Client(cluster):
        got_hdf5, got_grib2 = lazy_hdf5.compute(), lazy_grib2.compute()
    with h5py.File(hdf5_path, "r") as file:
        assert np.array_equal(got_hdf5, file["d"][()])
    assert (got_hdf5[60:] == 3).all()
    serial = [field.values for path in grib2_paths for field in zerik.grib2.read(path)]
    assert np.array_equal(got_grib2, np.stack(serial))


def test_fields_of_different_grids_are_refused(files, tmp_path):
    other = tmp_path / "other.grib2"
    other.write_bytes(coded_message(field_values(180 * 10, seed=1), 16))
    with pytest.raises(ValueError, match=r"different numbers of grid points: \[1800, 3600\]"):
        zerik.dask.read_grib2([files[1][0], other])
    assert zerik.dask.read_grib2([files[1][1]]).shape == (0, 0)
