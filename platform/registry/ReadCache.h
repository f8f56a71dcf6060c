#pragma once
#include "platform/registry/Registry.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

struct sqlite3;

namespace HiveDatabase {

// Values one connection read from the hive, absent ones included, kept for as long as
// nothing has been committed to the hive since they were read.
//
// A commit is told by the header of the hive's WAL index, the memory shared by every
// connection of every process: each transaction, ours or another process's, moves its
// change counter, and reading it takes neither a system call nor a lock. The cheaper
// looking alternatives are not enough: `PRAGMA data_version` and
// SQLITE_FCNTL_DATA_VERSION only move when a read transaction starts, which is the
// locking this saves, and file times tick coarsely, so two commits within one tick that
// leave the WAL file the same size look alike. A hive not in WAL mode keeps nothing.
class TReadCache {
public:
    explicit TReadCache(sqlite3* db) : db(db) {}

    // Call before each read: forgets every value when the hive changed since they were
    // read. False while nothing can be kept (no WAL index, a commit under way); a value
    // read then must not be kept.
    bool Current();
    // The value stored (or nothing) as last read, or null when not known.
    const std::optional<TRegValue>* Find(const std::string& key) const;
    // Keeps what a read found after Current() said true.
    void Keep(std::string key, std::optional<TRegValue> value);

    // root, path and name as one key; the path's length keeps every triple apart.
    static std::string Key(int root, const std::string& path, const std::string& name);

private:
    // The WAL index starts with its header and a copy of it, 48 bytes each.
    static constexpr size_t HeaderWords = 12;

    bool MapIndex();

    sqlite3* db;
    bool looked = false;
    const volatile uint32_t* index = nullptr;
    uint32_t header[HeaderWords] = {};
    std::unordered_map<std::string, std::optional<TRegValue>> values;
};

}
