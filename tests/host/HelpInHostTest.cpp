// The "?" and logo buttons of the editor in a real host: the host tool loads the built bundle, opens the
// editor and presses them; a stand-in "xdg-open" first on PATH records what it is given. Paths travel
// through the environment, so no shell here ever reads them either.

#include "HostRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace marlquent::test;

namespace
{
std::string realPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

std::vector<std::string> argumentsIn(const std::string& recordFile)
{
    std::ifstream in(recordFile, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    for (size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
        arguments.push_back(bytes.substr(start, end - start));
    return arguments;
}

class HelpInHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/marlquent-help-in-host-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        ASSERT_EQ(runCommand("mkdir -p " + quoted(folder + "/bin") + " " + quoted(folder + "/home")).exitCode,
                  0);
        // Each run of the stand-in leaves one record, written whole before it is renamed into place.
        std::ofstream(folder + "/bin/xdg-open")
            << "#!/bin/sh\n"
               "printf '%s\\0' \"$@\" > \"$MARLQUENT_OPENER_RECORDS/.part$$\"\n"
               "mv \"$MARLQUENT_OPENER_RECORDS/.part$$\" "
               "\"$MARLQUENT_OPENER_RECORDS/run$$\"\n";
        std::ofstream(folder + "/press.sh")
            << "HOME=\"$MARLQUENT_TEST_FOLDER/home\" "
               "PATH=\"$MARLQUENT_TEST_FOLDER/bin:$PATH\" "
               "exec \"$MARLQUENT_TEST_HOST\" editor \"$MARLQUENT_TEST_BUNDLE\" "
               "--click '?' --click MarlquentBtn\n";
        ASSERT_EQ(runCommand("chmod +x " + quoted(folder + "/bin/xdg-open") + " && mkdir " +
                             quoted(folder + "/records"))
                      .exitCode,
                  0);
        setenv("MARLQUENT_TEST_FOLDER", folder.c_str(), 1);
        setenv("MARLQUENT_OPENER_RECORDS", (folder + "/records").c_str(), 1);
        setenv("MARLQUENT_TEST_HOST", MARLQUENT_HOST_TOOL, 1);
    }

    void TearDown() override
    {
        if (!folder.empty())
            runCommand("rm -rf " + marlquent::test::quoted(folder));
    }

    // Presses both buttons in the editor of the bundle; returns every record of the stand-in opener.
    std::vector<std::vector<std::string>> pressHelpAndLogo(const std::string& bundle)
    {
        setenv("MARLQUENT_TEST_BUNDLE", bundle.c_str(), 1);
        const auto firstDisplay = std::to_string(100 + getpid() % 800);
        const auto run = runCommand("xvfb-run -a -n " + firstDisplay + " -s '-screen 0 1280x1024x24' sh " +
                                    quoted(folder + "/press.sh"));
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(contains(run.output, "click ?: 1 button(s)")) << run.output;

        // The opener runs detached from the host; give both runs a moment to land.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::vector<std::vector<std::string>> records;
        while (std::chrono::steady_clock::now() < deadline)
        {
            const auto listing = runCommand("ls " + quoted(folder + "/records") + " | grep '^run'").output;
            records.clear();
            for (size_t start = 0, end; (end = listing.find('\n', start)) != std::string::npos;
                 start = end + 1)
                records.push_back(argumentsIn(folder + "/records/" + listing.substr(start, end - start)));
            if (records.size() >= 2)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return records;
    }

    static bool holds(const std::vector<std::vector<std::string>>& records,
                      const std::vector<std::string>& wanted)
    {
        for (const auto& record : records)
            if (record == wanted)
                return true;
        return false;
    }

    std::string folder;
};
} // namespace

TEST_F(HelpInHost, ButtonsOpenTheManualInsideEachBundleAndTheHomePage)
{
    struct Case
    {
        const char* format;
        std::string bundle;
        std::string manual;
    };
    const Case cases[] = {
        {"VST3", MARLQUENT_VST3_BUNDLE,
         realPath(MARLQUENT_VST3_BUNDLE) + "/Contents/Resources/MarlquentHelp.pdf"},
        {"LV2", MARLQUENT_LV2_BUNDLE, realPath(MARLQUENT_LV2_BUNDLE) + "/Resources/MarlquentHelp.pdf"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.format);
        runCommand("rm -f " + quoted(folder + "/records") + "/run*");
        const auto records = pressHelpAndLogo(c.bundle);
        ASSERT_EQ(records.size(), 2u);
        EXPECT_TRUE(holds(records, {c.manual}));
        EXPECT_TRUE(holds(records, {MARLQUENT_HOMEPAGE_URL}));
    }
}

TEST_F(HelpInHost, AnInstallFolderNamedLikeShellCodeIsOnlyAName)
{
    // A copy of the VST3 bundle under a folder whose name a shell would run, reached only through the
    // environment and the argument vectors.
    const std::string hostile = folder + "/plug-ins $(touch pwned) `touch pwned2` \"x\" $HOME";
    setenv("MARLQUENT_TEST_COPY", hostile.c_str(), 1);
    setenv("MARLQUENT_TEST_SOURCE", realPath(MARLQUENT_VST3_BUNDLE).c_str(), 1);
    ASSERT_EQ(runCommand("mkdir -p \"$MARLQUENT_TEST_COPY\" && cp -a \"$MARLQUENT_TEST_SOURCE\" "
                         "\"$MARLQUENT_TEST_COPY/\"")
                  .exitCode,
              0);

    const auto records = pressHelpAndLogo(hostile + "/Marlquent.vst3");
    EXPECT_TRUE(holds(records, {hostile + "/Marlquent.vst3/Contents/Resources/MarlquentHelp.pdf"}));
    const auto pwned =
        runCommand("find " + marlquent::test::quoted(folder) + " /tmp . -maxdepth 1 -name 'pwned*'");
    EXPECT_EQ(pwned.output, "");
}
