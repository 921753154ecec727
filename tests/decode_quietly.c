/* decode_quietly: decodes a stream of COUNT 16-bit samples coded with the
 * standard's 64-block segment (as libaec's aec codes them) and writes the
 * samples to OUT, least significant byte first. Prints nothing unless
 * something is wrong.
 *     decode_quietly CODED J R COUNT OUT
 */
#include <stdio.h>
#include <stdlib.h>
#include <zerik_core.h>

static unsigned char *read_whole(const char *path, size_t *size)
{
    unsigned char *data = NULL;
    long length;
    FILE *in = fopen(path, "rb");
    if (in && fseek(in, 0, SEEK_END) == 0 && (length = ftell(in)) >= 0 &&
        fseek(in, 0, SEEK_SET) == 0 && (data = malloc((size_t)length + 1)) != NULL &&
        fread(data, 1, (size_t)length, in) == (size_t)length) {
        *size = (size_t)length;
    } else {
        free(data);
        data = NULL;
    }
    if (in)
        fclose(in);
    return data;
}

int main(int argc, char **argv)
{
    zerik_params params = {0};
    zerik_report report;
    unsigned char *coded, *bytes;
    uint16_t *samples;
    size_t size = 0, count, i;
    int status;
    FILE *out;
    int written;

    if (argc != 6) {
        fprintf(stderr, "usage: decode_quietly CODED J R COUNT OUT\n");
        return 2;
    }
    params.block_size = (uint32_t)strtoul(argv[2], NULL, 10);
    params.ref_interval = (uint32_t)strtoul(argv[3], NULL, 10);
    params.segment_size = 64; /* the standard's segment; 0 for this system's packets */
    params.flags = ZERIK_PREPROCESS;
    count = (size_t)strtoull(argv[4], NULL, 10);

    coded = read_whole(argv[1], &size);
    samples = malloc(count * sizeof *samples + 1);
    bytes = malloc(2 * count + 1);
    if (!coded || !samples || !bytes) {
        fprintf(stderr, "%s: cannot be read\n", argv[1]);
        return 1;
    }
    /* The count is the capacity: the last zero run ends there. */
    status = zerik_decode(coded, size, &params, samples, count, &report);
    if (status != ZERIK_OK) {
        fprintf(stderr, "%s: %s\n", argv[1], zerik_status_text(status));
        return 1;
    }
    if (report.samples != count || report.end != ZERIK_END_CLEAN) {
        fprintf(stderr, "%s: %lu of %lu samples, the stream ends %s\n", argv[1],
                (unsigned long)report.samples, (unsigned long)count, zerik_end_text(report.end));
        return 1;
    }
    for (i = 0; i < count; ++i) {
        bytes[2 * i] = (unsigned char)(samples[i] & 0xFF);
        bytes[2 * i + 1] = (unsigned char)(samples[i] >> 8);
    }
    out = fopen(argv[5], "wb");
    written = out && fwrite(bytes, 2, count, out) == count;
    if (out && fclose(out) != 0)
        written = 0;
    if (!written) {
        if (out)
            remove(argv[5]);
        fprintf(stderr, "%s: cannot be written\n", argv[5]);
        return 1;
    }
    free(coded);
    free(samples);
    free(bytes);
    return 0;
}
