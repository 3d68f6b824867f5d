#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace marlquent
{

// One character decoded from UTF-8 bytes: its code point and how many bytes it took; length 0 when the bytes
// at that place do not form a character.
struct Utf8Character
{
    uint32_t codePoint = 0;
    size_t length = 0;
};

// Strict decoding (no overlong forms, nothing above U+10FFFF) of the character at the start of `bytes`.
// Surrogates (U+D800..U+DFFF) are refused unless `acceptSurrogates` is set: the framework's strings hold them
// as three-byte sequences when a name arrived as an escape ("\ud800") or as such bytes from the file system.
Utf8Character decodeUtf8Character(const unsigned char* bytes, size_t available,
                                  bool acceptSurrogates = false);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const char* bytes, size_t length);
bool isValidUtf8(const juce::String& text);

} // namespace marlquent
