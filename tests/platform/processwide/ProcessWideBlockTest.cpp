#include "ProbeModule.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

// Probe modules stand in for plug-in binaries (ProbeModule.cpp); each lies in a folder of its own under
// MARLQUENT_PROBE_DIR: "first" and "second" beside their own copies of the library, "alone" without one,
// "foreign" beside another build's library that lacks this interface.

namespace
{
// One probe module, loaded with local symbols as hosts load plug-in binaries, unloaded when it goes.
class LoadedProbe
{
public:
    explicit LoadedProbe(const std::string& folder)
        : handle(dlopen((std::string(MARLQUENT_PROBE_DIR) + "/" + folder + "/probe.so").c_str(),
                        RTLD_NOW | RTLD_LOCAL))
    {
        if (handle == nullptr)
            throw std::runtime_error(dlerror());
    }
    ~LoadedProbe() { dlclose(handle); }
    LoadedProbe(const LoadedProbe&) = delete;
    LoadedProbe& operator=(const LoadedProbe&) = delete;

    ProbeBlock* block(const std::string& key, size_t size) const
    {
        return function<ProbeBlockFunction>("probeBlock")(key.c_str(), size);
    }
    ProbeBlock* blockOrOwn(const std::string& key) const
    {
        return function<ProbeBlockOrOwnFunction>("probeBlockOrOwn")(key.c_str());
    }
    int constructions() const { return function<ProbeConstructionsFunction>("probeConstructions")(); }
    std::string diagnostics() const
    {
        std::string lines;
        function<ProbeDiagnosticsFunction>("probeDiagnostics")(lines);
        return lines;
    }

private:
    template<typename Function> Function function(const char* name) const
    {
        auto* found = dlsym(handle, name);
        if (found == nullptr)
            throw std::runtime_error(dlerror());
        return reinterpret_cast<Function>(found);
    }

    void* handle;
};

// Blocks live as long as the process: every case takes keys no other case has used.
std::string newKey()
{
    static int keys = 0;
    return "marlquent.probe." + std::to_string(++keys);
}

bool isAligned(const void* block) { return reinterpret_cast<uintptr_t>(block) % probeBlockAlignment == 0; }

// How many binaries dladdr still holds back. ProcessWideBlock.cpp looks for its own folder with dladdr after
// it has missed the library by its soname and before it loads its own copy: holding each binary there until
// all of them have missed makes certain what otherwise happens now and then, when bundles load at once.
std::atomic<int> racersToHold{0};

void waitForOtherRacers()
{
    --racersToHold;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (racersToHold.load() > 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
}
} // namespace

// This test binary exports its own dladdr, which comes before libc's for every module it loads.
extern "C" int dladdr(const void* address, Dl_info* info) noexcept
{
    using Dladdr = int (*)(const void*, Dl_info*);
    static const auto libcDladdr = reinterpret_cast<Dladdr>(dlsym(RTLD_NEXT, "dladdr"));
    if (racersToHold.load() > 0)
        waitForOtherRacers();
    return libcDladdr(address, info);
}

namespace
{
// Runs the scenario in a new process started from this test binary. A process maps the library once and
// keeps it, so what a binary finds when it is the first to ask can only be seen in a process that has loaded
// nothing yet.
void inFreshProcess(const std::function<void()>& scenario)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Inside a death test gtest reports nothing itself: the new process prints its failures.
            testing::TestPartResultArray failures;
            {
                const testing::ScopedFakeTestPartResultReporter reporter(&failures);
                scenario();
            }
            for (int i = 0; i < failures.size(); ++i)
                std::cerr << failures.GetTestPartResult(i);
            std::cerr.flush();
            std::_Exit(failures.size() == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The copies of the library this process has mapped.
int mappedLibraryCopies()
{
    std::ifstream maps("/proc/self/maps");
    std::set<std::string> copies;
    for (std::string line; std::getline(maps, line);)
        if (line.find("/libmarlquent-shared.so.1") != std::string::npos)
            copies.insert(line.substr(line.find('/')));
    return static_cast<int>(copies.size());
}

size_t lineCount(const std::string& text)
{
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}
} // namespace

TEST(ProcessWideBlock, SeparatelyLoadedBinariesShareOneBlockPerKeyAndLayout)
{
    const LoadedProbe first("first");
    const LoadedProbe second("second");
    struct Case
    {
        const char* name;
        bool sameKey;
        size_t secondSize;
        bool shared;
    };
    const Case cases[] = {{"same key and size", true, sizeof(ProbeBlock), true},
                          {"another key", false, sizeof(ProbeBlock), false},
                          {"another size under the same key", true, 2 * sizeof(ProbeBlock), false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto key = newKey();
        const auto secondKey = c.sameKey ? key : newKey();
        const int constructedBefore = first.constructions() + second.constructions();

        auto* firstBlock = first.block(key, sizeof(ProbeBlock));
        auto* secondBlock = second.block(secondKey, c.secondSize);
        ASSERT_NE(firstBlock, nullptr);
        ASSERT_NE(secondBlock, nullptr);
        EXPECT_EQ(firstBlock == secondBlock, c.shared);
        EXPECT_EQ(first.block(key, sizeof(ProbeBlock)), firstBlock) << "asked again";
        EXPECT_EQ(first.constructions() + second.constructions() - constructedBefore, c.shared ? 1 : 2);
        for (const auto* block : {firstBlock, secondBlock})
        {
            EXPECT_EQ(block->constructions, 1);
            EXPECT_EQ(block->value, 0) << "built in zeroed memory";
            EXPECT_TRUE(isAligned(block));
        }
    }
}

TEST(ProcessWideBlock, OutlivesTheBinaryThatBuiltIt)
{
    const auto key = newKey();
    {
        const LoadedProbe first("first");
        auto* block = first.block(key, sizeof(ProbeBlock));
        ASSERT_NE(block, nullptr);
        block->value = 42;
    }
    const LoadedProbe second("second");
    auto* block = second.block(key, sizeof(ProbeBlock));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->value, 42);
    EXPECT_EQ(block->constructions, 1);
    EXPECT_EQ(second.constructions(), 0);
}

// Without a usable library a binary gets no block, says so once, and its caller keeps storage of its own.
// A binary without its own copy does so even when another binary has mapped its copy first, so that which
// forms meet never depends on the order a host creates them in.
TEST(ProcessWideBlock, BinaryThatCannotReachTheLibraryKeepsPrivateStorage)
{
    struct Case
    {
        const char* name;
        const char* folder;
        bool otherBinaryAsksFirst;
        const char* line;
    };
    const Case cases[] = {
        {"without its copy, asking first", "alone", false, "/alone/libmarlquent-shared.so.1 is missing"},
        {"without its copy, after a binary with one", "alone", true,
         "/alone/libmarlquent-shared.so.1 is missing"},
        {"beside another build's library", "foreign", false,
         "libmarlquent-shared.so.1 has no marlquent_process_wide_v1"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        inFreshProcess(
            [&c]
            {
                const std::string key = "marlquent.probe.unreachable";
                const LoadedProbe first("first");
                if (c.otherBinaryAsksFirst)
                    ASSERT_NE(first.block(key, sizeof(ProbeBlock)), nullptr);
                const LoadedProbe probe(c.folder);
                EXPECT_EQ(probe.block(key, sizeof(ProbeBlock)), nullptr);
                EXPECT_EQ(probe.block(key, sizeof(ProbeBlock)), nullptr) << "asked again";
                const auto lines = probe.diagnostics();
                EXPECT_EQ(lineCount(lines), 1u) << lines;
                EXPECT_EQ(lines.rfind("Marlquent ", 0), 0u) << lines;
                EXPECT_NE(lines.find(c.line), std::string::npos) << lines;

                auto* own = probe.blockOrOwn(key);
                ASSERT_NE(own, nullptr);
                own->value = 7;
                auto* other = first.blockOrOwn(key);
                EXPECT_NE(other, own);
                EXPECT_EQ(other->value, 0);
                EXPECT_EQ(probe.constructions(), 0);
            });
    }
}

// Both binaries miss the library, each maps its own copy, and both must still end on the one mapped first.
// In a process of its own, since only the first load races; a few times, for the threads' other steps.
TEST(ProcessWideBlock, BinariesAskingAtOnceMeetOnOneBlock)
{
    for (int run = 0; run < 5; ++run)
        inFreshProcess(
            []
            {
                const LoadedProbe first("first");
                const LoadedProbe second("second");
                racersToHold = 2;
                std::atomic<int> waiting{2};
                ProbeBlock* blocks[2] = {};
                const auto ask = [&waiting, &blocks](int index, const LoadedProbe* probe)
                {
                    --waiting;
                    while (waiting.load() > 0)
                    {
                    }
                    blocks[index] = probe->block("marlquent.probe.race", sizeof(ProbeBlock));
                };
                std::thread one(ask, 0, &first);
                std::thread two(ask, 1, &second);
                one.join();
                two.join();
                ASSERT_NE(blocks[0], nullptr);
                EXPECT_EQ(blocks[0], blocks[1]);
                EXPECT_EQ(first.constructions() + second.constructions(), 1);
                EXPECT_EQ(mappedLibraryCopies(), 2) << "the binaries did not race";
            });
}
