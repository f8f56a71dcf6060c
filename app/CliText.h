#pragma once
#include <QString>
#include <cstdint>

// Text for the terminal with every control character (but the tab) and escape
// sequence removed, so nothing a server or a URL carries can move the cursor or
// retitle the terminal.
QString PrintableText(QStringView text);

// One line on stdout or stderr, filtered through PrintableText.
void PrintLine(const QString& text);
void PrintError(const QString& text);
// Text of several lines, each printed as by PrintLine or PrintError.
void PrintLines(const QString& text);
void PrintErrorLines(const QString& text);

// "1 part", "3 parts".
QString PartCount(int parts);
// A time taken: "45 ms" under a tenth of a second, "2.5 s" under ten seconds, else "12 s".
QString Duration(uint32_t ms);
