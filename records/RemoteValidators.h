#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

class TUrl;

// What tells one version of a remote file from another: the ETag and Last-Modified
// values of an HTTP answer, each empty when the answer had none (FTP answers never
// have any), and the answer's Date (the time it arrived when it had none; empty in
// records written before dates were kept), which tells whether its Last-Modified can
// be trusted.
struct TRemoteValidators {
    QString ETag;
    QString LastModified;
    QString Date;

    bool IsEmpty() const { return ETag.isEmpty() && LastModified.isEmpty(); }
    bool operator==(const TRemoteValidators&) const = default;
};

// Longer header values are not kept: no server needs them to name a version, and they
// would end up in the record file.
inline constexpr qsizetype MaxValidatorLength = 512;

// The value without surrounding blanks, or empty when it is not usable as a validator:
// it holds a control character (a line break or NUL could not be stored) or is longer
// than MaxValidatorLength.
QString ValidatorText(const QString& value);
// The validators of an answer from its ETag, Last-Modified and Date header values.
TRemoteValidators ValidatorsOf(const QByteArray& etag, const QByteArray& lastModified, const QByteArray& date);

// An HTTP date (IMF-fixdate, the obsolete RFC 850 form or asctime's) in UTC; an
// invalid QDateTime for anything else.
QDateTime ParseHttpDate(const QString& text);
// The time as an IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT".
QString HttpDateText(const QDateTime& time);

// Whether seen names another version of the file than stored. The Last-Modified values
// decide when both are at least a second older than their answer's Date (a newer one
// may still change within its second, and a script that stamps every answer with the
// time tells nothing); otherwise the ETags, when both are strong (a weak W/ tag does
// not promise the same bytes). Without either nothing counts as changed.
bool RemoteFileChanged(const TRemoteValidators& stored, const TRemoteValidators& seen);

// Mirrors give one file different ETags, so validators belong to one server: the URL's
// host in lower case, ":" and its port.
QString ValidatorHost(const TUrl& url);

struct THostValidators {
    QString Host; // as ValidatorHost makes it
    TRemoteValidators Validators;

    bool operator==(const THostValidators&) const = default;
};
// One entry per server, in the order they first answered.
using THostValidatorList = QList<THostValidators>;

// The validators stored for host; none.
const TRemoteValidators* FindValidators(const THostValidatorList& list, const QString& host);
