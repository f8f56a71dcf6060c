// argv_recorder: writes its argument vector to $CORVANE_ARGV_RECORD and ends.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Exits with 2 when the environment variable is missing, with 1 when the file cannot be written or
// renamed, and with 0 otherwise.
int main(int argc, char** argv)
{
    const char* record = std::getenv("CORVANE_ARGV_RECORD");
    if (!record)
        return 2;
    // The arguments go to a side file that is then renamed, so a reader polling for the record
    // never sees it half written.
    const std::string partial = std::string(record) + ".partial";
    std::FILE* out = std::fopen(partial.c_str(), "wb");
    if (!out)
        return 1;
    // Writing strlen + 1 bytes keeps each argument's terminating NUL as its separator.
    for (int i = 0; i < argc; ++i)
        std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, out);
    std::fclose(out);
    return std::rename(partial.c_str(), record) == 0 ? 0 : 1;
}
