// Joins parts the way the combiner's worker does, in a process of its own, so a test
// can kill it at any moment: join_parts_child <tmp name> <target> <file size> <pause µs>
// [<part start>...]. With the parts' starts it first builds the target in three steps
// as the downloader's builder does, each settling another third of every part.
// Writes one byte to stdout when it begins; pauses after every step so the killing
// test hits every stage. Exit 0 when joined.
#include "engine/PartJoin.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 5)
        return 2;
    TJoinJob job{argv[1], argv[2], std::atoll(argv[3])};
    job.ChunkBytes = 64 << 10;
    const useconds_t pause = useconds_t(std::atol(argv[4]));
    if (write(1, "s", 1) != 1)
        return 2;
    const TJoinProgress paused = [pause](qint64, qint64) {
        usleep(pause);
        return true;
    };
    std::vector<qint64> starts;
    for (int i = 5; i < argc; ++i)
        starts.push_back(std::atoll(argv[i]));
    for (int third = 1; third <= 3 && !starts.empty(); ++third) {
        std::vector<TPartCount> counts;
        for (size_t i = 0; i < starts.size(); ++i) {
            const qint64 end = i + 1 < starts.size() ? starts[i + 1] : job.RemoteFSize;
            counts.push_back({starts[i], (end - starts[i]) * third / 3});
        }
        if (!SettleParts(job, counts, paused).Ok())
            return 1;
    }
    const TJoinResult result = JoinParts(job, paused);
    if (!result.Ok())
        std::fprintf(stderr, "failed: %s (%d)\n", result.FileName.c_str(), result.Error);
    return result.Ok() ? 0 : 1;
}
