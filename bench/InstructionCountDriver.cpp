// Processes a number of blocks of one gate setup and nothing else, for callgrind:
//
//   marlquent_instructions <mode> <main channels> <blocks>
//
// scripts/instructions.sh runs it with 0 and with N blocks and divides the difference by the samples and
// channels, so loading and setting up are left out. Both runs go through the same warm-up blocks first.
// "form defaults" with 1 or 2 channels is the mono or stereo LV2 form's processor as a new instance has it.

#include "bench/BenchSetups.h"

#include <cstdio>
#include <cstdlib>

using namespace marlquent::bench;

int main(int argc, char** argv)
{
    if (argc != 4 || findBenchMode(argv[1]) == nullptr)
    {
        std::fprintf(stderr, "usage: marlquent_instructions <mode> <main channels> <blocks>\nmodes:");
        for (const auto& mode : benchModes)
            std::fprintf(stderr, " \"%s\"", mode.name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    const int channels = std::atoi(argv[2]);
    const int blocks = std::atoi(argv[3]);
    if (channels < 1 || channels > MAX_CHANNELS || blocks < 0)
    {
        std::fprintf(stderr, "marlquent_instructions: 1 to %d channels, 0 or more blocks\n", MAX_CHANNELS);
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    benchRig rig(*findBenchMode(argv[1]), channels);
    constexpr int warmUpBlocks = 8; // ring, rows and filtered copies reach their size
    for (int b = 0; b < warmUpBlocks + blocks; ++b)
    {
        rig.prepareBlock();
        rig.processBlock();
    }
    // The main channels the setup really has (a side-chain bus takes one of the 24 inputs), then a sample
    // of the output, so nothing is optimised away.
    std::printf("main-channels %d output %g\n", rig.mainChannels, static_cast<double>(rig.output()[0]));
    return 0;
}
