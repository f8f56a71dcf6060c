#pragma once
#include "platform/base/HandOverCodec.h"

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

// One hand-over from a later instance (or a browser's host) to the first one; the
// format is HandOverCodec.h's, shared with the plain C++ senders.
inline constexpr qsizetype HandOverHeaderSize = qsizetype(HandOverHeaderBytes);
inline constexpr qsizetype HandOverReplySize = qsizetype(HandOverReplyBytes);
inline constexpr quint32 MaxHandOverBytes = HandOverMaxBytes;

struct THandOverMessage {
    quint64 Data = 0;
    // lpData up to its first NUL.
    QByteArray Text;
    // What a browser sent along with the URL; empty from a plain second start.
    QByteArray Referrer, Cookies, UserAgent, FileName;
};

using THandOverDecode = THandOverFrame;

// Decodes everything received so far on one connection (see DecodeHandOverFrame).
THandOverDecode DecodeHandOver(QByteArrayView bytes, THandOverMessage& message);

// The message for text (which must fit MaxHandOverBytes with its NUL).
QByteArray EncodeHandOver(quint64 data, QByteArrayView text);
bool FitsHandOver(QByteArrayView text);

QByteArray EncodeHandOverReply(qint64 reply);
// The reply once all of its bytes are there.
std::optional<qint64> DecodeHandOverReply(QByteArrayView bytes);
