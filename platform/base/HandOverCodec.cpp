/*
 * Encodes and decodes the hand-over message: a 12-byte header (data, then byte count), then a
 * NUL-closed body of the URL and NUL-separated Name=value fields. The Fields table maps each wire
 * name to its THandOverFields member, so encoding and decoding share one list and one order.
 * Integers are packed byte by byte, little-endian, whatever the machine's order.
 */
#include "platform/base/HandOverCodec.h"

#include <utility>

namespace {
void PutLittleEndian(std::string& bytes, uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes += char((value >> (8 * i)) & 0xFF);
}

uint64_t GetLittleEndian(std::string_view bytes, size_t at, int size)
{
    uint64_t value = 0;
    // Builds from the highest byte down: bytes 0x34, 0x12 with size 2 give 0x1234.
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + size_t(i)]);
    return value;
}

using TFieldMember = std::string THandOverFields::*;
constexpr std::pair<std::string_view, TFieldMember> Fields[] = {
    {"Referer", &THandOverFields::Referrer},
    {"Cookie", &THandOverFields::Cookies},
    {"User-Agent", &THandOverFields::UserAgent},
    {"File-Name", &THandOverFields::FileName},
};
}

THandOverFrame DecodeHandOverFrame(std::string_view bytes, uint64_t& data, std::string_view& body)
{
    if (bytes.size() < HandOverHeaderBytes)
        return THandOverFrame::Incomplete;
    const uint64_t count = GetLittleEndian(bytes, 8, 4);
    // The count includes the closing NUL, so a count of 0 can never be valid.
    if (count == 0 || count > HandOverMaxBytes)
        return THandOverFrame::Rejected;
    const size_t total = HandOverHeaderBytes + size_t(count);
    if (bytes.size() < total)
        return THandOverFrame::Incomplete;
    // bytes holds everything from one connection, and a hand-over is alone on it, so any byte past
    // the count is refused rather than kept for a next message.
    if (bytes.size() > total || bytes[total - 1] != '\0')
        return THandOverFrame::Rejected;
    data = GetLittleEndian(bytes, 0, 8);
    // count - 1 drops the closing NUL: for "abc", count is 4, total is 16 and body is the 3 bytes
    // from offset 12.
    body = bytes.substr(HandOverHeaderBytes, size_t(count) - 1);
    return THandOverFrame::Complete;
}

bool FitsHandOverFrame(std::string_view body)
{
    // Strictly less, because the NUL makes the count body.size() + 1, which must stay within
    // HandOverMaxBytes.
    return body.size() < HandOverMaxBytes;
}

std::string EncodeHandOverFrame(uint64_t data, std::string_view body)
{
    std::string bytes;
    bytes.reserve(HandOverHeaderBytes + body.size() + 1);
    PutLittleEndian(bytes, data, 8);
    PutLittleEndian(bytes, body.size() + 1, 4);
    bytes += body;
    bytes += '\0';
    return bytes;
}

std::string EncodeHandOverFields(const THandOverFields& fields)
{
    std::string body = fields.Url;
    for (const auto& [name, member] : Fields) {
        const std::string& value = fields.*member;
        if (value.empty() || value.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos)
            continue;
        body += '\0';
        body += name;
        body += '=';
        body += value;
    }
    return body;
}

THandOverFields DecodeHandOverFields(std::string_view body)
{
    THandOverFields fields;
    size_t end = body.find('\0');
    fields.Url = body.substr(0, end);
    while (end != std::string_view::npos) {
        const size_t start = end + 1;
        end = body.find('\0', start);
        // The last field has no closing NUL (body arrives without it), so it runs to the end of
        // body.
        const std::string_view field = body.substr(start, end == std::string_view::npos ? end : end - start);
        const size_t equals = field.find('=');
        if (equals == std::string_view::npos)
            continue;
        // The match is case-sensitive, and a name seen twice keeps its later value.
        for (const auto& [name, member] : Fields)
            if (field.substr(0, equals) == name)
                fields.*member = field.substr(equals + 1);
    }
    return fields;
}

std::string EncodeHandOverReplyBytes(int64_t reply)
{
    std::string bytes;
    PutLittleEndian(bytes, uint64_t(reply), 8);
    return bytes;
}

std::optional<int64_t> DecodeHandOverReplyBytes(std::string_view bytes)
{
    if (bytes.size() < HandOverReplyBytes)
        return std::nullopt;
    return int64_t(GetLittleEndian(bytes, 0, 8));
}
