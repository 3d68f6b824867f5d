/*
 * Stores single integers in an XML properties file and opens a fresh juce::PropertiesFile on every
 * call.
 */
#include "platform/UserDefaults.h"

namespace marlquent
{
namespace
{
juce::PropertiesFile::Options storeOptions()
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // -1 turns off timer-driven saving; setIntegerForKey saves explicitly instead.
    options.millisecondsBeforeSaving = -1;
    return options;
}
} // namespace

juce::File UserDefaults::storeFile()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Marlquent")
        .getChildFile("Marlquent.settings");
}

int UserDefaults::integerForKey(const juce::String& key)
{
    juce::PropertiesFile store(storeFile(), storeOptions());
    // A key never written, or a file that does not exist yet, reads 0.
    return store.getIntValue(key, 0);
}

void UserDefaults::setIntegerForKey(const juce::String& key, int value)
{
    juce::PropertiesFile store(storeFile(), storeOptions());
    store.setValue(key, value);
    store.saveIfNeeded();
}

} // namespace marlquent
