#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace marlquent
{

// The application's user-defaults store: integers under string keys, a key never written reads 0.
// Kept in a small properties file under the user's configuration folder; every call reads or writes the
// file afresh, so two processes (or a test that moves the home folder) always see the stored value.
class UserDefaults
{
public:
    static int integerForKey(const juce::String& key);
    static void setIntegerForKey(const juce::String& key, int value);

    static juce::File storeFile();
};

} // namespace marlquent
