/* Preloaded by test_store_warning: statfs reports NFS for every path under
 * the folder named by QUENBY_FAKE_NFS_FOLDER, and passes everything else on. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/vfs.h>

enum
{
    nfs_super_magic = 0x6969
};

static int under_fake_folder(const char *path)
{
    const char *folder = getenv("QUENBY_FAKE_NFS_FOLDER");
    return folder && *folder && strncmp(path, folder, strlen(folder)) == 0;
}

int statfs(const char *path, struct statfs *about)
{
    int (*real)(const char *, struct statfs *);
    /* POSIX's way to take a function from dlsym. */
    *(void **)&real = dlsym(RTLD_NEXT, "statfs");
    const int result = real(path, about);
    if (result == 0 && under_fake_folder(path))
        about->f_type = nfs_super_magic;
    return result;
}

int statfs64(const char *path, struct statfs64 *about)
{
    int (*real)(const char *, struct statfs64 *);
    *(void **)&real = dlsym(RTLD_NEXT, "statfs64");
    const int result = real(path, about);
    if (result == 0 && under_fake_folder(path))
        about->f_type = nfs_super_magic;
    return result;
}
