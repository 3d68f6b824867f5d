/*
 * Checks that `UserDefaults` reads 0 for keys it does not have, keeps integer values including
 * negative ones, and stores them in a file under the configuration folder named by
 * `XDG_CONFIG_HOME`.
 */
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

using marlquent::UserDefaults;

TEST(UserDefaults, MissingKeysReadZeroAndWrittenKeysPersist)
{
    // Deleting the store first makes the missing-key read independent of earlier runs.
    UserDefaults::storeFile().deleteFile();
    EXPECT_EQ(UserDefaults::integerForKey("kAppPrefMidiChannel"), 0);

    UserDefaults::setIntegerForKey("kAppPrefMidiChannel", -1);
    UserDefaults::setIntegerForKey("kAppPrefMidiProgChangeMode", 2);
    EXPECT_EQ(UserDefaults::integerForKey("kAppPrefMidiChannel"), -1);
    EXPECT_EQ(UserDefaults::integerForKey("kAppPrefMidiProgChangeMode"), 2);
    EXPECT_EQ(UserDefaults::integerForKey("kAppPrefMidiCCReceiveMode"), 0);

    // The store lives under the test's own configuration folder, never the user's.
    const auto config = juce::File(juce::String(getenv("XDG_CONFIG_HOME")));
    // The store file exists once a value has been written.
    EXPECT_TRUE(UserDefaults::storeFile().isAChildOf(config));
    EXPECT_TRUE(UserDefaults::storeFile().existsAsFile());
}
