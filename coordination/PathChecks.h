#pragma once
#include <QString>
#include <optional>

class TDownloadSystem;
class TLocalDownloadinfo;

// Checks of folders and file names the user types, shared by the dialogs that take
// them. Questions and messages go through the prompter.

// A folder given without a leading "/" lies below the default download folder.
QString AbsoluteFolder(const QString& folder);

// The folder as an absolute path when it exists or the user agreed to create it and
// it was created; none when the user said no. error, when given, gets the text to show
// when it could not be created (and none is returned).
std::optional<QString> EnsureFolder(const QString& folder, QString* error = nullptr);

// The Extensions setting's text with each blank-separated word of added appended
// unless it already occurs anywhere in the text, trimmed and lower-cased.
QString MergeExtensions(const QString& extensions, const QString& added);

// The target a download (record) is to be saved to instead of its present one: the
// absolute path when it can be used, after the questions it needs (create a missing
// folder, replace an existing file); none when it is refused, with the reason shown.
// The record is read before the first question only: the caller finds it again after.
std::optional<QString> CheckSavePath(const TDownloadSystem& system, const TLocalDownloadinfo& record,
                                     const QString& path);
