from concurrent.futures import ThreadPoolExecutor

import numpy as np
from conftest import EXAMPLE, EXAMPLE_LCI, signal

import zerik


def test_threads_decode_alike(aec_encode):
    # Packets of different lengths and configurations, decoded many times
    # over on eight threads at once, each result against the serial one.
    jobs = [(EXAMPLE.read_bytes()[:cut], EXAMPLE_LCI, {}) for cut in (7527, 5000, 1234, 17)]
    for block_size, ref_interval in [(8, 32), (64, 128)]:
        count = 40_000
        stream = aec_encode(signal(count, seed=block_size), block_size, ref_interval)
        jobs.append((stream, zerik.lci_for(block_size, ref_interval), {"segment_size": 64, "samples": count}))
    serial = [zerik.decode_with_report(data, lci, **options) for data, lci, options in jobs]

    def decode(number):
        data, lci, options = jobs[number % len(jobs)]
        return number % len(jobs), zerik.decode_with_report(data, lci, **options)

    with ThreadPoolExecutor(max_workers=8) as pool:
        results = list(pool.map(decode, range(40 * len(jobs))))
    for number, (samples, report) in results:
        assert np.array_equal(samples, serial[number][0])
        assert report == serial[number][1]
