/*
 * Bridges the Qt byte types and the std-based codec of HandOverCodec.h: views are handed over as
 * string_view without copying, and the codec's std::string results are copied into QByteArray.
 */
#include "platform/instance/HandOverMessage.h"

namespace {
std::string_view View(QByteArrayView bytes)
{
    return {bytes.data(), size_t(bytes.size())};
}

QByteArray Bytes(const std::string& text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}
}

THandOverDecode DecodeHandOver(QByteArrayView bytes, THandOverMessage& message)
{
    uint64_t data = 0;
    std::string_view body;
    const THandOverFrame frame = DecodeHandOverFrame(View(bytes), data, body);
    // On Incomplete or Rejected the message is left untouched, so the caller keeps collecting
    // bytes or drops the connection.
    if (frame != THandOverFrame::Complete)
        return frame;
    const THandOverFields fields = DecodeHandOverFields(body);
    message.Data = data;
    // The codec's Url field becomes Text.
    message.Text = Bytes(fields.Url);
    message.Referrer = Bytes(fields.Referrer);
    message.Cookies = Bytes(fields.Cookies);
    message.UserAgent = Bytes(fields.UserAgent);
    message.FileName = Bytes(fields.FileName);
    return frame;
}

bool FitsHandOver(QByteArrayView text)
{
    return FitsHandOverFrame(View(text));
}

QByteArray EncodeHandOver(quint64 data, QByteArrayView text)
{
    return Bytes(EncodeHandOverFrame(data, View(text)));
}

QByteArray EncodeHandOverReply(qint64 reply)
{
    return Bytes(EncodeHandOverReplyBytes(reply));
}

std::optional<qint64> DecodeHandOverReply(QByteArrayView bytes)
{
    return DecodeHandOverReplyBytes(View(bytes));
}
