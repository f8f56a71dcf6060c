#pragma once

// For the benchmarks: when CORVANE_CPU_REPORT names a file, the calling thread's CPU
// time (CLOCK_THREAD_CPUTIME_ID, in seconds) is written into it. main calls it on its
// way out, so the file holds the main thread's time over the whole run; without the
// variable it costs one getenv.
void ReportThreadCpuTime();
