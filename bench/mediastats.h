#ifndef MEDIASTATS_H
#define MEDIASTATS_H

#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <vector>

// The figures both sides of the media benchmark report the same way.
namespace MediaStats {

// This process's processor time, user and system, in seconds.
inline double cpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The value below which `fraction` of the values lie; 0 without values.
inline double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(fraction * double(values.size())))];
}

} // namespace MediaStats

#endif
