/*
 * Turns one extension message into a THostRequest and formats the host's reply, both with Qt's
 * JSON classes. ParseHostRequest requires a JSON object with a string "url"; every other field is
 * optional. HostAnswerJson writes the compact reply that goes back to the extension.
 */
#include "nativehost/HostRequest.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
std::string Text(const QJsonObject& object, const char* key)
{
    // A missing key or a value that is not a string gives "".
    return object.value(QLatin1String(key)).toString().toStdString();
}
}

bool ParseHostRequest(const std::string& json, THostRequest& request, std::string& error)
{
    QJsonParseError parseError;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(json.data(), qsizetype(json.size())), &parseError);
    // A well-formed array or scalar also fails here, not only broken text.
    if (!document.isObject()) {
        error = "not a JSON object: " + parseError.errorString().toStdString();
        return false;
    }
    const QJsonObject object = document.object();
    if (!object.value(QLatin1String("url")).isString()) {
        error = "no url";
        return false;
    }
    // The reset drops fields of an earlier call; on the failures above, request is left untouched.
    request = {};
    request.Fields.Url = Text(object, "url");
    request.Fields.Referrer = Text(object, "referrer");
    request.Fields.Cookies = Text(object, "cookies");
    request.Fields.UserAgent = Text(object, "userAgent");
    request.Fields.FileName = Text(object, "fileName");
    // A missing or non-boolean flag reads as false.
    request.Keys.Ctrl = object.value(QLatin1String("ctrl")).toBool();
    request.Keys.Alt = object.value(QLatin1String("alt")).toBool();
    request.Forced = object.value(QLatin1String("force")).toBool();
    return true;
}

std::string HostAnswerJson(bool taken, const std::string& reason)
{
    QJsonObject answer;
    answer.insert(QLatin1String("taken"), taken);
    answer.insert(QLatin1String("reason"), QString::fromStdString(reason));
    return QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString();
}
