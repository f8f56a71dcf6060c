/*
 * Answers the browser's questions about the plug-in. PluginVersionString looks a name up in a
 * fixed table. PluginMimeDescription joins the type and extension lists from the header into one
 * string, built once.
 */
#include "plugins/npcorvane/VersionInfo.h"

#include <cstring>
#include <string>

namespace {
struct TEntry {
    const char* Name;
    const char* Value;
};

constexpr TEntry Entries[] = {
    {"MIMEType", PluginMimeTypes},
    {"FileExtents", PluginFileExtents},
    {"FileDescription", PluginDescription},
    {"ProductName", PluginDescription},
    {"Comments", PluginDescription},
    {"CompanyName", "Corvane"},
    {"InternalName", "npcorvane"},
    {"OriginalFilename", "npcorvane.so"},
    {"FileVersion", "1.0"},
};

// The next '|'-separated field of text from at on.
std::string NextField(const std::string& text, size_t& at)
{
    // Past the last '|' find gives npos, so the field runs to the end: "exe|zip" with at 4 returns
    // "zip" and moves at to 8.
    const size_t end = std::min(text.find('|', at), text.size());
    std::string field = text.substr(at, end - at);
    at = end + 1;
    return field;
}

std::string BuildMimeDescription()
{
    const std::string types = PluginMimeTypes, extents = PluginFileExtents;
    std::string description;
    // Fields pair up by position, and the loop stops when the types run out, so a shorter
    // extension list yields empty extensions. The first entry is "application/octet-stream:exe:"
    // followed by the description.
    for (size_t type = 0, extent = 0; type < types.size();) {
        if (!description.empty())
            description += ';';
        description += NextField(types, type) + ':' + NextField(extents, extent) + ':' + PluginDescription;
    }
    return description;
}
}

const char* PluginVersionString(const char* name)
{
    if (!name)
        return nullptr;
    for (const TEntry& entry : Entries)
        if (std::strcmp(entry.Name, name) == 0)
            return entry.Value;
    return nullptr;
}

const char* PluginMimeDescription()
{
    // Built on the first call only; the returned pointer stays valid for the process.
    static const std::string description = BuildMimeDescription();
    return description.c_str();
}
