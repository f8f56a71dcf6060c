/*
 * Writes or removes the program's two autostart records, a desktop entry file under the user's
 * config folder and a Run value in the hive, and reports whether every step succeeded.
 * AutostartEntry builds the entry text and escapes the program path for its Exec line.
 * WriteFileAtomically puts the text in place through a ".partial" file and a rename, so a reader
 * sees either the old file or the whole new one. SetLaunchOnStartup runs inside Guarded, so a
 * thrown failure leaves its result false.
 */
#include "integration/Autostart.h"

#include "platform/base/Guard.h"
#include "platform/registry/Registry.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {
constexpr const char* RunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// One argument of Exec: in double quotes, with the characters that stay special
// inside them escaped, then the desktop file's own escape of "\" and "%".
std::string QuotedExecArgument(const std::string& text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // The second pass doubles every backslash, including those the first pass added: a$b becomes
    // "a\$b", then "a\\$b". A % becomes %%.
    std::string escaped;
    for (const char c : quoted) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '%')
            escaped += "%%";
        else
            escaped += c;
    }
    return escaped;
}

bool WriteFileAtomically(const fs::path& path, const std::string& text)
{
    std::error_code error;
    // The result is not checked here; if the folder is missing, the stream below cannot open and
    // the flush reports false.
    fs::create_directories(path.parent_path(), error);
    const fs::path partial = path.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush())
            return false;
    }
    // On POSIX the rename replaces an existing entry file in one step.
    fs::rename(partial, path, error);
    if (error)
        fs::remove(partial, error);
    return !error;
}
}

std::string AutostartEntryPath()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // XDG_CONFIG_HOME counts only when it is an absolute path. Otherwise HOME/.config is used, and
    // /tmp/.config when HOME is unset or empty.
    const std::string base = config && config[0] == '/' ? std::string(config)
                                                        : JoinPath(home && *home ? home : "/tmp", ".config");
    return JoinPath(base, "autostart/corvane.desktop");
}

std::string AutostartEntry(const std::string& programPath)
{
    // The three-character string includes the NUL; a plain literal would end at it and only \r and
    // \n would be searched for.
    if (programPath.empty() || programPath.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        return {};
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Corvane\n"
           "Comment=Download manager\n"
           "Exec=" + QuotedExecArgument(programPath) + "\n"
           "Icon=corvane\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool SetLaunchOnStartup(bool on, const std::string& programPath)
{
    bool done = false;
    Guarded("procedure SetLaunchOnStartup(On: boolean)", [&] {
        TRegistry reg(HKEY_CURRENT_USER);
        if (!on) {
            std::error_code error;
            fs::remove(AutostartEntryPath(), error);
            // The value counts as gone when the Run key cannot be opened, when deleting it
            // succeeds, or when it no longer exists.
            const bool valueGone = !reg.OpenKey(RunKey, false) || reg.DeleteValue("Corvane") || !reg.ValueExists("Corvane");
            // Removing an entry file that is not there is no error, so turning off twice still
            // reports true.
            done = !error && valueGone;
            return;
        }
        const std::string entry = AutostartEntry(programPath);
        // The && chain runs in order: the registry is written only after the file was written, and
        // a failing registry step leaves the new file in place.
        done = !entry.empty() && WriteFileAtomically(AutostartEntryPath(), entry) && reg.OpenKey(RunKey, true) &&
               reg.WriteString("Corvane", programPath);
    });
    return done;
}
