/*
 * Derives the folders from where the executable lies. A bin/ or lib/corvane/ tail is cut off to
 * leave a prefix, and only an existing prefix/share/corvane makes the layout count as installed.
 */
#include "platform/base/ProgramLayout.h"

#include "platform/base/Paths.h"

#include <filesystem>

TProgramLayout ProgramLayoutFor(const std::string& executableFolder)
{
    const std::string folder = WithTrailingSeparator(executableFolder);
    auto endsWith = [&](const std::string& tail) {
        // Strictly longer, so a folder that is exactly "/bin/" gives no prefix.
        return folder.size() > tail.size() && folder.compare(folder.size() - tail.size(), tail.size(), tail) == 0;
    };
    std::string prefix;
    // Cutting 4 or 12 characters keeps the prefix's trailing slash: /usr/lib/corvane/ becomes
    // /usr/.
    if (endsWith("/bin/"))
        prefix = folder.substr(0, folder.size() - 4);
    else if (endsWith("/lib/corvane/"))
        prefix = folder.substr(0, folder.size() - 12);
    std::error_code error;
    // A filesystem error counts the same as a missing folder.
    if (prefix.empty() || !std::filesystem::is_directory(prefix + "share/corvane", error))
        return {folder, folder, folder};
    return {prefix + "bin/", prefix + "lib/corvane/", prefix + "share/corvane/"};
}

TProgramLayout ProgramLayout()
{
    return ProgramLayoutFor(ExecutableFolder());
}

std::string ProgramCommand()
{
    return ProgramLayout().Commands + "corvane";
}
