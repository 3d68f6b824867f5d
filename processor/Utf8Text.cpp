/*
 * Checks UTF-8 text strictly. decodeUtf8Character matches the first byte against the lead-byte
 * table and gathers six bits from each continuation byte. It refuses overlong, out-of-range or, by
 * default, surrogate results by returning length 0. isValidUtf8 steps through a buffer one decoded
 * character at a time and fails at the first such length.
 */
#include "processor/Utf8Text.h"

#include <cstring>

namespace marlquent
{
namespace
{
struct LeadByte
{
    unsigned char mask;
    unsigned char pattern;
    size_t continuationBytes;
    uint32_t smallestCodePoint;
};

// Lead bytes for two-, three- and four-byte sequences; smallestCodePoint is the least value each
// length may carry, so anything below it is overlong.
constexpr LeadByte leadBytes[] = {
    {0xe0, 0xc0, 1, 0x80},
    {0xf0, 0xe0, 2, 0x800},
    {0xf8, 0xf0, 3, 0x10000},
};

bool isSurrogate(uint32_t codePoint) { return codePoint >= 0xd800 && codePoint <= 0xdfff; }
} // namespace

Utf8Character decodeUtf8Character(const unsigned char* bytes, size_t available, bool acceptSurrogates)
{
    if (available == 0)
        return {};
    if (bytes[0] < 0x80)
        return {bytes[0], 1};

    for (const auto& lead : leadBytes)
    {
        if ((bytes[0] & lead.mask) != lead.pattern)
            continue;
        if (available <= lead.continuationBytes)
            return {};

        uint32_t codePoint = bytes[0] & static_cast<unsigned char>(~lead.mask);
        for (size_t k = 1; k <= lead.continuationBytes; ++k)
        {
            if ((bytes[k] & 0xc0) != 0x80)
                return {};
            codePoint = (codePoint << 6) | (bytes[k] & 0x3fu);
        }
        // For example C0 80 decodes to 0, under 0x80, and is refused; a lead of F5 gives at least
        // 0x140000, above U+10FFFF.
        if (codePoint < lead.smallestCodePoint || codePoint > 0x10ffff ||
            (isSurrogate(codePoint) && !acceptSurrogates))
            return {};
        return {codePoint, lead.continuationBytes + 1};
    }
    return {};
}

bool isValidUtf8(const char* bytes, size_t length)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < length;)
    {
        const auto character = decodeUtf8Character(s + i, length - i);
        if (character.length == 0)
            return false;
        i += character.length;
    }
    return true;
}

// The framework counts a string's bytes by decoding it, which miscounts bytes that form no character.
bool isValidUtf8(const juce::String& text)
{
    return isValidUtf8(text.toRawUTF8(), std::strlen(text.toRawUTF8()));
}

} // namespace marlquent
