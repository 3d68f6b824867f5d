// Every built format carries the user manual where the plug-in looks for it, relative to its own binary.

#include "HostRun.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace marlquent::test;

namespace
{
struct Shipped
{
    const char* format;
    std::string document;
};

std::string parentOf(const std::string& path) { return path.substr(0, path.find_last_of('/')); }

std::vector<Shipped> shippedDocuments()
{
    return {
        {"VST3", parentOf(parentOf(MARLQUENT_VST3_BINARY)) + "/Resources/MarlquentHelp.pdf"},
        {"LV2", parentOf(MARLQUENT_LV2_BINARY) + "/Resources/MarlquentHelp.pdf"},
        {"Standalone", parentOf(parentOf(MARLQUENT_STANDALONE)) + "/share/Marlquent/MarlquentHelp.pdf"},
    };
}
} // namespace

TEST(HelpDocumentShipped, EveryFormatCarriesTheManual)
{
    for (const auto& shipped : shippedDocuments())
    {
        SCOPED_TRACE(shipped.format);
        std::ifstream file(shipped.document, std::ios::binary);
        ASSERT_TRUE(file.good()) << shipped.document;
        std::string magic(5, '\0');
        file.read(magic.data(), 5);
        EXPECT_EQ(magic, "%PDF-");

        // A real manual: it names the controls and the modes it explains.
        const auto text = runCommand("pdftotext -layout " + quoted(shipped.document) + " -");
        ASSERT_EQ(text.exitCode, 0) << text.output;
        for (const char* phrase : {"THRESHOLD", "HYSTERESIS", "side receive", "Save as Default", "DAW MIDI",
                                   "Sum Channel Weights", "MarlquentHelp.pdf"})
            EXPECT_TRUE(contains(text.output, phrase)) << phrase;
    }
}
