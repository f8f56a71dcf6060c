#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The bytes of one hand-over to the running instance, alone on its connection:
//   dwData  8 bytes, little-endian (always 0 from this program; kept, not used)
//   cbData  4 bytes, little-endian: the length of lpData
//   lpData  the text as the argument was given (8-bit), then one NUL; a browser's
//           hand-over follows it with "Name=value" fields, each closed by a NUL
// The running instance answers with 8 bytes, little-endian: above 0 once it took the
// text. A receiver that knows no fields reads the text up to its first NUL, so the
// one-argument form and the fielded form are the same message to it.
//
// Plain C++: the program, the browser libraries and the native-messaging host all
// speak it through these functions.
inline constexpr size_t HandOverHeaderBytes = 12;
inline constexpr size_t HandOverReplyBytes = 8;
// Byte counts above this are refused from the header alone.
inline constexpr uint32_t HandOverMaxBytes = 64 * 1024;

// What a browser knows about a link besides its URL. Empty means not known.
struct THandOverFields {
    std::string Url;
    std::string Referrer;
    std::string Cookies; // a Cookie header's value for Url: "a=1; b=2"
    std::string UserAgent;
    std::string FileName; // the name the browser would save the file as
    bool operator==(const THandOverFields&) const = default;
};

enum class THandOverFrame {
    Incomplete, // a prefix of a valid message: wait for more bytes
    Complete,   // exactly one message
    Rejected,   // never a valid message, however many bytes follow
};

// Decodes everything received so far on one connection; on Complete, data and body
// (lpData without its closing NUL, pointing into bytes) are set. Rejected: a byte count
// of 0 or above HandOverMaxBytes, bytes beyond the count, or lpData not ending in NUL.
THandOverFrame DecodeHandOverFrame(std::string_view bytes, uint64_t& data, std::string_view& body);
// The message for body (lpData without its closing NUL).
std::string EncodeHandOverFrame(uint64_t data, std::string_view body);
bool FitsHandOverFrame(std::string_view body);

// lpData's contents without the closing NUL: the URL, then the non-empty fields. A field
// holding a NUL, CR or LF is left out: it would end early or smuggle in another field.
std::string EncodeHandOverFields(const THandOverFields& fields);
// The URL up to the first NUL, then every field known; unknown fields are skipped.
THandOverFields DecodeHandOverFields(std::string_view body);

std::string EncodeHandOverReplyBytes(int64_t reply);
std::optional<int64_t> DecodeHandOverReplyBytes(std::string_view bytes);
