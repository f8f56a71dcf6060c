#include "platform/registry/ReadCache.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>

namespace HiveDatabase {
namespace {
// Settings are a few hundred names; a caller reading ever new names starts over.
constexpr size_t MaxValues = 1024;

// The WAL index lives in 32 KiB regions; its header is at the start of the first.
constexpr int IndexRegionSize = 32768;

bool InWalMode(sqlite3* db)
{
    sqlite3_stmt* statement = nullptr;
    bool wal = false;
    if (sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        const auto* mode = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        wal = mode && std::strcmp(mode, "wal") == 0;
    }
    sqlite3_finalize(statement);
    return wal;
}
}

// While this connection is open the hive stays in WAL mode (leaving it needs the file
// to itself) and the mapping stays valid, so it is looked up once.
bool TReadCache::MapIndex()
{
    looked = true;
    sqlite3_file* file = nullptr;
    if (!InWalMode(db) || sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        !file || !file->pMethods || file->pMethods->iVersion < 2 || !file->pMethods->xShmMap)
        return false;
    volatile void* region = nullptr;
    if (file->pMethods->xShmMap(file, 0, IndexRegionSize, 0, &region) != SQLITE_OK || !region)
        return false;
    index = static_cast<const volatile uint32_t*>(region);
    return true;
}

bool TReadCache::Current()
{
    if (!index && (looked || !MapIndex()))
        return false;
    // A committer writes the copy first and the header last; reading them the other way
    // round, two equal ones are a whole header.
    uint32_t first[HeaderWords], second[HeaderWords];
    for (size_t i = 0; i < HeaderWords; ++i)
        first[i] = index[i];
    std::atomic_thread_fence(std::memory_order_acquire);
    for (size_t i = 0; i < HeaderWords; ++i)
        second[i] = index[HeaderWords + i];
    constexpr size_t InitializedFlag = 12;  // a byte
    if (std::memcmp(first, second, sizeof first) != 0 || !reinterpret_cast<const char*>(first)[InitializedFlag]) {
        values.clear();
        std::memset(header, 0, sizeof header);  // no whole header is all zero
        return false;
    }
    if (std::memcmp(first, header, sizeof header) != 0) {
        values.clear();
        std::memcpy(header, first, sizeof header);
    }
    return true;
}

const std::optional<TRegValue>* TReadCache::Find(const std::string& key) const
{
    const auto found = values.find(key);
    return found == values.end() ? nullptr : &found->second;
}

void TReadCache::Keep(std::string key, std::optional<TRegValue> value)
{
    if (values.size() >= MaxValues)
        values.clear();
    values.insert_or_assign(std::move(key), std::move(value));
}

std::string TReadCache::Key(int root, const std::string& path, const std::string& name)
{
    const auto length = uint32_t(path.size());
    std::string key;
    key.reserve(1 + sizeof length + path.size() + name.size());
    key += char(root);
    key.append(reinterpret_cast<const char*>(&length), sizeof length);
    key += path;
    key += name;
    return key;
}

}
