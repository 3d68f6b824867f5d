#pragma once

#include "../support/SignalLevel.h"
#include "HostRun.h"
#include "SideChainFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

// What the tests of a "side send" and a "side receive" LV2 instance in one process (lv2pair) share: the
// forms, the sender's bursts, the receiver's openings and the run that renders them.

namespace marlquent::test
{
struct Lv2Form
{
    const char* name;
    std::string bundle;
    int mainChannels; // and as many side-chain channels
};

inline void PrintTo(const Lv2Form& form, std::ostream* out) { *out << form.name; }

inline const Lv2Form monoForm{"mono", MARLQUENT_LV2_MONO_BUNDLE, 1};
inline const Lv2Form lv2Forms[] = {
    monoForm, {"stereo", MARLQUENT_LV2_STEREO_BUNDLE, 2}, {"eightChannels", MARLQUENT_LV2_BUNDLE, 8}};

inline constexpr size_t missing = std::numeric_limits<size_t>::max();
// An opening is read where the noise is loud enough to tell; a few samples of it can be too quiet.
inline constexpr size_t quietNoise = 8;

// Every table of cases here names its cases.
template<typename Case> std::string caseName(const testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

// The sender's signal: bursts of 3000 samples at 48 kHz (scaled with the rate), and spans of the same sine
// that a receiver must not hear.
struct SenderSignal
{
    int rate = 48000;
    size_t total = 0;
    std::vector<size_t> burstStarts;
    std::vector<std::pair<size_t, size_t>> unheardSpans;

    size_t lateBy = 0; // how late an opening may come beyond the usual, for long host blocks

    size_t scale() const { return static_cast<size_t>(rate / 48000); }
    size_t burstLength() const { return 3000 * scale(); }
    // An opening this long after a burst's start belongs to it.
    size_t window() const { return 6000 * scale() + lateBy; }

    std::vector<float> samples() const
    {
        auto spans = unheardSpans;
        for (const auto start : burstStarts)
            spans.emplace_back(start, start + burstLength());
        return sineBursts(total, spans, rate);
    }
};

// Bursts `spacing` apart from `first` on, as many as the signal's `total` holds with their windows.
inline SenderSignal evenBursts(size_t total, size_t first, size_t spacing, size_t lateBy = 0)
{
    SenderSignal signal;
    signal.total = total;
    signal.lateBy = lateBy;
    for (size_t start = first; start + signal.window() < total; start += spacing)
        signal.burstStarts.push_back(start);
    return signal;
}

// Ten bursts, 250 ms apart plus a few samples, so that they start at different places in a block.
inline SenderSignal tenBursts(int rate)
{
    SenderSignal signal;
    signal.rate = rate;
    signal.total = 120000 * signal.scale();
    for (size_t k = 0; k < 10; ++k)
        signal.burstStarts.push_back((6000 + k * 12007) * signal.scale());
    return signal;
}

// Attack 0 ms, hold and release 5 ms (normalised by 4000 ms), the rest as by default: the receiver opens
// on the sample where the burst it receives passes the threshold.
inline const std::string sharpGate = ",\n\"plugin_params\": [0.7666667, 0, 0, 1, 0.00125, 0.00125]";

inline std::vector<size_t> openings(const std::vector<float>& input, const std::vector<float>& output)
{
    std::vector<size_t> found;
    for (const auto& [at, open] : gateEdges(input, output))
        if (open)
            found.push_back(at);
    return found;
}

// For each burst, the first opening within its window, or `missing`.
inline std::vector<size_t> openingPerBurst(const std::vector<size_t>& found, const SenderSignal& signal)
{
    std::vector<size_t> perBurst;
    for (const auto start : signal.burstStarts)
    {
        const auto at = std::lower_bound(found.begin(), found.end(), start);
        perBurst.push_back(at != found.end() && *at < start + signal.window() ? *at : missing);
    }
    return perBurst;
}

inline std::string describe(const std::vector<size_t>& samples)
{
    std::string text;
    for (const auto sample : samples)
        text +=
            (text.empty() ? "" : " ") + (sample == missing ? std::string("none") : std::to_string(sample));
    return "[" + text + "]";
}

class SideChainPair : public PairFiles
{
protected:
    // The sender (first instance) plays the signal on its first main channel, the receiver (second) gates
    // noise on every main channel; returns the receiver's first output channel.
    std::vector<float> renderReceiver(const Lv2Form& sender, const Lv2Form& receiver,
                                      const SenderSignal& signal, const std::string& options)
    {
        return renderReceiverOf({{sender, signal.samples()}}, receiver, signal.rate, options);
    }

    // One "side send" instance after the other on slot 3, each playing its signal on its first main channel,
    // then the receiver gating noise on every main channel (instances 1, 2, ... in lv2pair); returns the
    // receiver's first output channel.
    struct SendingTrack
    {
        const Lv2Form& form;
        std::vector<float> signal;
    };
    std::vector<float> renderReceiverOf(const std::vector<SendingTrack>& senders, const Lv2Form& receiver,
                                        int rate, const std::string& options)
    {
        const auto total = senders.front().signal.size();
        noise = uniformNoise(total, 11);
        writeText("sender.json", stateText(6, 2, 3, sharpGate));
        writeText("receiver.json", stateText(7, 7, 3, sharpGate));
        std::string command = hostTool() + " lv2pair " + quoted(senders.front().form.bundle) + " --rate " +
                              std::to_string(rate);
        const auto addInstance =
            [&](const Lv2Form& form, const std::string& name, const std::string& state, size_t number)
        {
            const auto suffix = number == 1 ? std::string() : std::to_string(number);
            if (number > 1)
                command += " --bundle" + suffix + " " + quoted(form.bundle);
            command += " --in" + suffix + " " + quoted(path(name + ".f32")) + " --out" + suffix + " " +
                       quoted(path(name + "-out.f32")) + " --state" + suffix + " " + quoted(path(state));
        };
        for (size_t k = 0; k < senders.size(); ++k)
        {
            const auto name = k == 0 ? std::string("sender") : "sender" + std::to_string(k + 1);
            writeInput(name + ".f32", senders[k].form, senders[k].signal, 1);
            addInstance(senders[k].form, name, "sender.json", k + 1);
        }
        writeInput("receiver.f32", receiver, noise, receiver.mainChannels);
        addInstance(receiver, "receiver", "receiver.json", senders.size() + 1);

        const auto run = runCommand(command + " " + options);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        lastLog = run.output;
        const auto all = readFloats("receiver-out.f32");
        const auto channels = static_cast<size_t>(receiver.mainChannels);
        std::vector<float> first(all.size() / channels);
        for (size_t t = 0; t < first.size(); ++t)
            first[t] = all[t * channels];
        EXPECT_EQ(first.size(), total) << run.output;
        return first;
    }

    std::vector<size_t> receiverOpenings(const Lv2Form& sender, const Lv2Form& receiver,
                                         const SenderSignal& signal, const std::string& options)
    {
        return openings(noise, renderReceiver(sender, receiver, signal, options));
    }

    // The reference run: the same bundles playing from 0, inserted together, with equal blocks.
    std::vector<size_t> referenceOpenings(const Lv2Form& sender, const Lv2Form& receiver,
                                          const SenderSignal& signal, int block)
    {
        return expectOneBlockLate(
            receiverOpenings(sender, receiver, signal, "--blocks " + std::to_string(block)), signal, block);
    }

    // Each burst opens the receiver one block after it starts, within the detector's 50-sample window and
    // the sine's rise; returns the opening of each burst.
    static std::vector<size_t> expectOneBlockLate(const std::vector<size_t>& found,
                                                  const SenderSignal& signal, int block)
    {
        const auto perBurst = openingPerBurst(found, signal);
        for (size_t i = 0; i < perBurst.size(); ++i)
        {
            const auto start = signal.burstStarts[i];
            EXPECT_TRUE(perBurst[i] >= start + block && perBurst[i] < start + block + 64)
                << "the burst at " << start << " opens the receiver at " << describe({perBurst[i]})
                << ", not one block after it";
        }
        return perBurst;
    }

    std::vector<float> noise;
    std::string lastLog; // what the host tool printed in the last run

private:
    // Every audio input port of the form: main channels, then the side-chain; the signal on the first
    // `channels` main channels.
    void writeInput(const std::string& name, const Lv2Form& form, const std::vector<float>& signal,
                    int channels) const
    {
        const auto ports = static_cast<size_t>(2 * form.mainChannels);
        std::vector<float> interleaved(signal.size() * ports, 0.0f);
        for (size_t t = 0; t < signal.size(); ++t)
            for (size_t c = 0; c < static_cast<size_t>(channels); ++c)
                interleaved[t * ports + c] = signal[t];
        writeFloats(name, interleaved);
    }
};

// Each burst that starts at or after `from` opens the receiver no later than in the reference and no more
// than one block earlier: at most one block of lag, whatever the clocks.
inline void expectAtMostOneBlockOfLag(const std::vector<size_t>& found, const std::vector<size_t>& reference,
                                      const SenderSignal& signal, size_t from, int block)
{
    int checked = 0;
    for (size_t i = 0; i < signal.burstStarts.size(); ++i)
    {
        const auto start = signal.burstStarts[i];
        if (start < from)
            continue;
        ++checked;
        if (found[i] == missing)
        {
            ADD_FAILURE() << "the burst at " << start
                          << " never opens the receiver (reference: " << reference[i] << ")";
            continue;
        }
        EXPECT_LE(found[i], reference[i])
            << "the burst at " << start << " opens the receiver " << found[i] - reference[i]
            << " samples later than in the reference";
        EXPECT_GE(found[i] + static_cast<size_t>(block) + quietNoise, reference[i])
            << "the burst at " << start << " opens the receiver more than a block early";
    }
    EXPECT_GE(checked, 4) << "too few bursts after both instances run";
}
} // namespace marlquent::test
