/*
 * Reads a bundle's manifest.ttl as plain text and picks the plug-in URIs and binary out with
 * regexes, so only statements laid out as the patterns expect are found.
 */
#include "Lv2Manifest.h"

#include <regex>
#include <string>

namespace marlquent::host
{

juce::StringArray lv2PluginUrisOfBundle(const juce::File& bundle)
{
    const auto manifest = bundle.getChildFile("manifest.ttl");
    // No manifest gives an empty list; a URI named twice is kept once.
    if (!manifest.existsAsFile())
        return {};

    // A subject followed by its type, written with the lv2: prefix, the full IRI, or rdf:type / "a".
    static const std::regex pluginSubject(
        R"(<([^>\s]+)>\s*(?:a|rdf:type|<http://www\.w3\.org/1999/02/22-rdf-syntax-ns#type>)\s+)"
        R"((?:lv2:Plugin|<http://lv2plug\.in/ns/lv2core#Plugin>))");

    const auto text = manifest.loadFileAsString().toStdString();
    juce::StringArray uris;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pluginSubject);
         it != std::sregex_iterator(); ++it)
        uris.addIfNotAlreadyThere(juce::String((*it)[1].str()));
    return uris;
}

juce::File lv2PluginBinaryOfBundle(const juce::File& bundle)
{
    // The binary must be the statement right after the lv2:Plugin type.
    static const std::regex pluginBinary(R"(lv2:Plugin\s*;\s*lv2:binary\s+<([^>\s]+)>)");
    const auto text = bundle.getChildFile("manifest.ttl").loadFileAsString().toStdString();
    std::smatch found;
    if (!std::regex_search(text, found, pluginBinary))
        return bundle.getChildFile("manifest.ttl names no binary");
    return bundle.getChildFile(juce::String(found[1].str()));
}

} // namespace marlquent::host
