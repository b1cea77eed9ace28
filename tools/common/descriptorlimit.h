#ifndef LUMO_DESCRIPTORLIMIT_H
#define LUMO_DESCRIPTORLIMIT_H

#include <sys/resource.h>

// Raises this process's soft limit on open files to its hard limit, for
// itself and the children it starts afterwards (a broker of a thousand
// engines needs more than the usual 1024), and returns the limit now in
// force.
inline rlim_t raiseDescriptorLimit()
{
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0)
        return 0;
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    getrlimit(RLIMIT_NOFILE, &files);
    return files.rlim_cur;
}

#endif
