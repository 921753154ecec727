/*
 * The plugin's host in its test: a program of the HDF5 built without szip.
 *   h5_read_raw FILE DATASET     the dataset's values, in the file's own type
 *                                and byte order, to standard output
 *   h5_read_raw --create FILE    create a dataset with filter 4 in FILE
 * Exit status 0 on success, 1 on failure (HDF5 prints its error stack to
 * standard error).
 */
#include <hdf5.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int read_raw(const char *path, const char *name)
{
    int status = 1;
    const hid_t file = H5Fopen(path, H5F_ACC_RDONLY, H5P_DEFAULT);
    const hid_t dataset = file < 0 ? -1 : H5Dopen2(file, name, H5P_DEFAULT);
    const hid_t type = dataset < 0 ? -1 : H5Dget_type(dataset);
    const hid_t space = dataset < 0 ? -1 : H5Dget_space(dataset);
    if (type >= 0 && space >= 0) {
        const hssize_t count = H5Sget_simple_extent_npoints(space);
        const size_t bytes = (size_t)count * H5Tget_size(type);
        unsigned char *values = malloc(bytes ? bytes : 1);
        if (values && H5Dread(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values) >= 0 &&
            fwrite(values, 1, bytes, stdout) == bytes && fflush(stdout) == 0)
            status = 0;
        free(values);
    }
    if (space >= 0)
        H5Sclose(space);
    if (type >= 0)
        H5Tclose(type);
    if (dataset >= 0)
        H5Dclose(dataset);
    if (file >= 0)
        H5Fclose(file);
    return status;
}

static int create(const char *path)
{
    int status = 1;
    const hsize_t size = 64;
    const unsigned szip[4] = {141, 16, 16, 64}; /* EC, LSB, RAW, K13; as HDF5 stores them */
    unsigned short values[64] = {0};
    const hid_t file = H5Fcreate(path, H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    const hid_t space = H5Screate_simple(1, &size, NULL);
    const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
    if (file >= 0 && space >= 0 && dcpl >= 0 && H5Pset_chunk(dcpl, 1, &size) >= 0 &&
        H5Pset_filter(dcpl, 4, H5Z_FLAG_MANDATORY, 4, szip) >= 0) {
        const hid_t dataset =
            H5Dcreate2(file, "szip", H5T_NATIVE_USHORT, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
        if (dataset >= 0) {
            /* The chunk is coded when it leaves the cache: at the close. */
            if (H5Dwrite(dataset, H5T_NATIVE_USHORT, H5S_ALL, H5S_ALL, H5P_DEFAULT, values) >= 0 &&
                H5Dclose(dataset) >= 0 && H5Fflush(file, H5F_SCOPE_GLOBAL) >= 0)
                status = 0;
            else
                H5Dclose(dataset);
        }
    }
    if (dcpl >= 0)
        H5Pclose(dcpl);
    if (space >= 0)
        H5Sclose(space);
    if (file >= 0)
        H5Fclose(file);
    return status;
}

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "--create") == 0)
        return create(argv[2]);
    if (argc == 3)
        return read_raw(argv[1], argv[2]);
    fprintf(stderr, "usage: h5_read_raw FILE DATASET | --create FILE\n");
    return 2;
}
