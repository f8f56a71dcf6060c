/*
 * Lists, reads and writes the user settings from the command line. Setting::AllSettings yields
 * variants that each point at one typed setting. std::visit over the overloaded Shown, ParseValue
 * and TypeName helpers picks how that kind is shown, parsed and described. Only settings whose
 * Section is Options are listed, found or written. RunConfigCommand chooses listing, names only,
 * reading or writing from the arguments, and WriteSetting parses the text before writing, so a
 * value that does not parse is never stored.
 */
#include "app/ConfigCommand.h"

#include "app/CliText.h"
#include "records/QtDateTime.h"
#include "records/Settings.h"

#include <optional>

namespace {
// Used both to show dates and as the second input format accepted, so a shown value can be given
// back as it is.
const QString DateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QString Shown(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
QString Shown(int32_t value) { return QString::number(value); }
QString Shown(const QString& value) { return value; }
// Shown only to the second, so two times differing below a second look alike.
QString Shown(TDateTime value) { return ToQDateTime(value).toString(DateTimeFormat); }

std::optional<bool> ParseValue(const BoolSetting*, const QString& text)
{
    // Case is ignored, so "Yes" and "ON" are accepted; any other word, the empty one included, is
    // refused.
    const QString word = text.toLower();
    if (word == "true" || word == "1" || word == "yes" || word == "on")
        return true;
    if (word == "false" || word == "0" || word == "no" || word == "off")
        return false;
    return std::nullopt;
}

std::optional<int32_t> ParseValue(const IntegerSetting*, const QString& text)
{
    bool ok = false;
    // Base 0 reads a 0x prefix as hex and a leading 0 as octal, so "0x10" stores 16 and "010"
    // stores 8; text outside the int range is refused.
    const int value = text.toInt(&ok, 0);
    return ok ? std::optional<int32_t>(value) : std::nullopt;
}

std::optional<QString> ParseValue(const StringSetting*, const QString& text)
{
    // Every text, empty included, is a valid string value.
    return text;
}

std::optional<TDateTime> ParseValue(const DateTimeSetting*, const QString& text)
{
    // ISO 8601 with the T separator is tried first, then the display format with a space.
    QDateTime value = QDateTime::fromString(text, Qt::ISODate);
    if (!value.isValid())
        value = QDateTime::fromString(text, DateTimeFormat);
    return value.isValid() ? std::optional<TDateTime>(FromQDateTime(value)) : std::nullopt;
}

const char* TypeName(const BoolSetting*) { return "true or false"; }
const char* TypeName(const IntegerSetting*) { return "a whole number"; }
const char* TypeName(const StringSetting*) { return "text"; }
const char* TypeName(const DateTimeSetting*) { return "a date and time such as 2026-12-10 08:30:00"; }

bool InOptions(const Setting::TAnySetting& any)
{
    // A setting without a Section counts as outside Options.
    return std::visit([](auto* s) { return s->Section && QLatin1String(s->Section) == "Options"; }, any);
}

QString NameOf(const Setting::TAnySetting& any)
{
    return std::visit([](auto* s) { return QString::fromLatin1(s->Name); }, any);
}

// "Name = value", and the default beside it when the stored value differs.
QString Line(const Setting::TAnySetting& any)
{
    // The stored and default values are compared as shown text, so values that show the same count
    // as equal and get no default note.
    return std::visit([](auto* s) {
        const QString value = Shown(Read(*s));
        const QString byDefault = Shown(s->Default());
        QString line = QString::fromLatin1(s->Name) + " = " + value;
        if (value != byDefault)
            line += "   (default: " + (byDefault.isEmpty() ? QStringLiteral("empty") : byDefault) + ")";
        return line;
    }, any);
}

const Setting::TAnySetting* Find(const QString& name)
{
    for (const Setting::TAnySetting& any : Setting::AllSettings()) {
        // Names match regardless of case, so "splitparts" finds SplitParts; the first match in
        // registry order is returned.
        if (InOptions(any) && NameOf(any).compare(name, Qt::CaseInsensitive) == 0)
            return &any;
    }
    return nullptr;
}

int WriteSetting(const Setting::TAnySetting& any, const QString& text)
{
    return std::visit([&](auto* s) {
        // A value that does not parse names the expected kind and exits 2, like other usage
        // errors; only a failed write gives 1.
        const auto value = ParseValue(s, text);
        if (!value) {
            PrintError(QStringLiteral("corvane config: %1 takes %2").arg(s->Name, TypeName(s)));
            return 2;
        }
        // Reached only with a parsed value of the setting's own type.
        if (!Write(*s, *value)) {
            PrintError(QStringLiteral("corvane config: could not write %1 (see CORVANE_DEBUG=1)").arg(s->Name));
            return 1;
        }
        return 0;
    }, any);
}
}

int RunConfigCommand(const QStringList& arguments)
{
    // With no arguments, every Options setting is printed with its value and, where it differs,
    // its default.
    if (arguments.isEmpty()) {
        for (const Setting::TAnySetting& any : Setting::AllSettings()) {
            if (InOptions(any))
                PrintLine(Line(any));
        }
        return 0;
    }
    // For shell completion: the names alone, without reading the settings.
    if (arguments == QStringList{QStringLiteral("--names")}) {
        for (const Setting::TAnySetting& any : Setting::AllSettings()) {
            if (InOptions(any))
                PrintLine(NameOf(any));
        }
        return 0;
    }
    if (arguments.size() > 2) {
        PrintError("usage: corvane config [NAME [VALUE]]");
        return 2;
    }
    // arguments is non-empty here. "--names" with a second argument also lands here and is refused
    // as an unknown setting.
    const Setting::TAnySetting* setting = Find(arguments[0]);
    if (!setting) {
        PrintError("corvane config: no setting named " + arguments[0] + " (corvane config lists them)");
        return 2;
    }
    if (arguments.size() == 1) {
        // One argument prints the bare value, with neither the name nor the default.
        PrintLine(std::visit([](auto* s) { return Shown(Read(*s)); }, *setting));
        return 0;
    }
    // Its status, 0, 1 or 2, is the command's exit status.
    return WriteSetting(*setting, arguments[1]);
}
