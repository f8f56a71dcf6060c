/*
 * Finds the folders of the older browsers from the values their installers left in the hive.
 * ReadText turns a missing or non-string value into "". AsFolder adds the trailing separator to
 * any path that is not empty. Each public lookup runs inside Guarded, so a failing read gives "".
 */
#include "integration/BrowserLocations.h"

#include "platform/base/Guard.h"
#include "platform/base/Paths.h"
#include "platform/registry/Registry.h"

namespace {
std::string ReadText(THiveRoot root, const std::string& key, const std::string& name)
{
    const auto value = TRegistry(root).ReadValueAt(key, name);
    // A missing value and a value that is not text both read as "".
    return value ? value->AsString().value_or("") : std::string();
}

std::string AsFolder(const std::string& path)
{
    return path.empty() ? path : WithTrailingSeparator(path);
}

std::string GetNSPathFromRegistry(const std::string& key)
{
    const std::string version = ReadText(HKEY_LOCAL_MACHINE, key, "CurrentVersion");
    // Without CurrentVersion there is no version subkey to read, so the browser counts as absent.
    if (version.empty())
        return {};
    return AsFolder(ReadText(HKEY_LOCAL_MACHINE, key + "\\" + version + "\\Main", "Install Directory"));
}

// The program of a command line: up to the first blank, or inside leading quotes.
std::string ProgramOf(const std::string& commandLine)
{
    // "\"/opt/o/opera\" -x" gives /opt/o/opera. An unclosed quote gives the rest of the line, and
    // "/usr/bin/opera -x" gives /usr/bin/opera.
    if (!commandLine.empty() && commandLine[0] == '"') {
        const size_t end = commandLine.find('"', 1);
        return commandLine.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    }
    return commandLine.substr(0, commandLine.find(' '));
}
}

std::string GetNSPath()
{
    std::string path;
    Guarded("function GetNSPath: string", [&] {
        path = GetNSPathFromRegistry("\\Software\\Netscape\\Netscape 6");
        if (path.empty())
            path = GetNSPathFromRegistry("\\Software\\Netscape\\Netscape");
    });
    return path;
}

std::string GetMozillaPath()
{
    std::string path;
    Guarded("function GetMozillaPath: string", [&] {
        path = AsFolder(ReadText(HKEY_LOCAL_MACHINE, "\\SOFTWARE\\Mozilla\\Mozilla 1.0\\Extensions", "Plugins"));
    });
    return path;
}

std::string GetOperaPath()
{
    std::string path;
    Guarded("function GetOperaPath: string", [&] {
        const std::string key = "\\Software\\Opera Software";
        path = AsFolder(ReadText(HKEY_CURRENT_USER, key, "Last Directory"));
        if (!path.empty())
            return;
        const std::string program = ProgramOf(ReadText(HKEY_CURRENT_USER, key, "Last CommandLine"));
        // slash + 1 keeps the trailing "/". A program without a slash gives "", the same as no
        // Opera.
        const size_t slash = program.rfind('/');
        if (slash != std::string::npos)
            path = program.substr(0, slash + 1);
    });
    return path;
}
