/*
 * Writes the calling thread's CPU seconds, to six decimals, into the file CORVANE_CPU_REPORT
 * names. An unset or empty variable, a failed clock read or a failed open writes nothing.
 */
#include "platform/base/CpuReport.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

void ReportThreadCpuTime()
{
    const char* path = std::getenv("CORVANE_CPU_REPORT");
    if (!path || !*path)
        return;
    timespec used {};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used) != 0)
        return;
    if (std::FILE* file = std::fopen(path, "w")) {
        std::fprintf(file, "%.6f\n", double(used.tv_sec) + double(used.tv_nsec) / 1e9);
        std::fclose(file);
    }
}
