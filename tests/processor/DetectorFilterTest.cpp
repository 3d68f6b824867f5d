/*
 * Checks the detector filters that shape the gate's side signal before level detection. It tests
 * the design function against closed-form responses, and how parameters 12, 13 and 10/15 choose
 * type, Q and frequency. It also covers the 1024-sample glide between coefficient sets, recovery
 * from tiny and non-finite filter memories, and the listen outputs that send the filtered detector
 * to the output. Helpers evaluate a biquad's magnitude on the unit circle and its pole margin. A
 * parameterised suite repeats the stability checks for each filter type at six sample rates.
 */
#include "support/GateHarness.h"
#include "support/ProcessorFixture.h"

#include <complex>

using namespace marlquent;
using namespace marlquent::test;

namespace
{
// |H| of a biquad at a frequency, evaluated on the unit circle.
double magnitudeAt(const biquadCoeffs_t& c, double frequency, double rate = 48000.0)
{
    // z1 is e^{-jω} with ω = 2πf/rate, so 0 Hz gives z1 = 1 and 24 kHz at 48 kHz gives z1 = -1.
    // The coefficients are b0, b1, b2, a1, a2, with a0 normalised to 1.
    const auto z1 = std::polar(1.0, -2.0 * juce::MathConstants<double>::pi * frequency / rate);
    const auto z2 = z1 * z1;
    const auto numerator = double(c[0]) + double(c[1]) * z1 + double(c[2]) * z2;
    const auto denominator = 1.0 + double(c[3]) * z1 + double(c[4]) * z2;
    return std::abs(numerator / denominator);
}

// The band-pass of the bilinear transform, constant 0 dB peak: its response on prewarped frequencies.
double bandpassMagnitude(double frequency, double centre, double q, double rate = 48000.0)
{
    // Prewarping maps each frequency through tan(πf/rate). Example: 4000 Hz around 1000 Hz with Q
    // 2 gives w ≈ 0.2679, w0 ≈ 0.0655 and detune ≈ 3.84, so the magnitude is 1/sqrt(1 + 59.1) ≈
    // 0.129. At the centre detune is 0 and the result is 1.
    const double w = std::tan(juce::MathConstants<double>::pi * frequency / rate);
    const double w0 = std::tan(juce::MathConstants<double>::pi * centre / rate);
    const double detune = w / w0 - w0 / w;
    return 1.0 / std::sqrt(1.0 + q * q * detune * detune);
}

biquadCoeffs_t liveCoefficients(const gateSettings_t& settings, bool open)
{
    // Copies the live float coefficients that the parameters write into gateSettings, from the
    // open or the close set, so they can be compared with a fresh design.
    biquadCoeffs_t values{};
    for (int i = 0; i < 5; ++i)
        values[static_cast<size_t>(i)] = open ? settings.openFilterCoeffs[i] : settings.closeFilterCoeffs[i];
    return values;
}

// Starting at from leaves out the start-up transient and the glide.
float peakOf(const Signal& signal, size_t from)
{
    float peak = 0.0f;
    for (size_t i = from; i < signal.size(); ++i)
        peak = std::max(peak, std::abs(signal[i]));
    return peak;
}
} // namespace

TEST(DetectorFilterDesign, EachTypeHasItsAnalyticResponse)
{
    const double sqrtHalf = std::sqrt(0.5);
    struct Case
    {
        int type;
        double frequency, q;
        double atCentre, atDc, atNyquist;
    } cases[] = {
        {detectorBandpass, 1000.0, 2.0, 1.0, 0.0, 0.0},
        {detectorLowpass, 1000.0, 2.0, sqrtHalf, 1.0, 0.0},
        {detectorHighpass, 1000.0, 2.0, sqrtHalf, 0.0, 1.0},
        {detectorNotch, 1000.0, 2.0, 0.0, 1.0, 1.0},
        {detectorBandpass, 5000.0, 0.1, 1.0, 0.0, 0.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " at " << c.frequency);
        // Each design is checked at its centre, at DC and at Nyquist (24 kHz at this rate) within
        // 1e-4. The last case tries the lowest Q at 5 kHz.
        const auto coeffs = designDetectorFilter(c.type, c.frequency, c.q, 48000.0);
        EXPECT_NEAR(magnitudeAt(coeffs, c.frequency), c.atCentre, 1e-4);
        EXPECT_NEAR(magnitudeAt(coeffs, 0.0), c.atDc, 1e-4);
        EXPECT_NEAR(magnitudeAt(coeffs, 24000.0), c.atNyquist, 1e-4);
    }
    // One off-centre point checks the band-pass against the whole closed-form curve, not just its
    // three anchors.
    const auto wide = designDetectorFilter(detectorBandpass, 1000.0, 2.0, 48000.0);
    EXPECT_NEAR(magnitudeAt(wide, 3000.0), bandpassMagnitude(3000.0, 1000.0, 2.0), 1e-4);
}

TEST(DetectorFilterDesign, ParametersPickTypeFrequencyAndQWithinLimits)
{
    struct Case
    {
        float type, frequency, q;
        int expectedType;
        double expectedFrequency, expectedQ;
    } cases[] = {
        {0.0f, 0.05f, 0.2f, detectorBandpass, 1000.0, 2.0},
        {0.1f, 0.05f, 0.2f, detectorLowpass, 1000.0, 2.0},
        {0.2f, 0.05f, 0.2f, detectorHighpass, 1000.0, 2.0},
        {0.3f, 0.05f, 0.2f, detectorNotch, 1000.0, 2.0},
        {0.35f, 0.05f, 0.2f, detectorBandpass, 1000.0, 2.0},
        {0.0f, 0.0f, 0.2f, detectorBandpass, 1.0, 2.0},
        {0.0f, 1.0f, 0.2f, detectorBandpass, 20000.0, 2.0},
        {0.0f, 0.05f, 0.0f, detectorBandpass, 1000.0, 0.1},
    };
    // Reading the table: type 0, 0.1, 0.2 and 0.3 select band-pass, low-pass, high-pass and notch,
    // and 0.35 falls back to band-pass. Frequency 0, 0.05 and 1 give 1 Hz, 1000 Hz and 20000 Hz. Q
    // 0.2 gives 2, and 0 gives 0.1.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.frequency << " " << c.q);
        MarlquentAudioProcessor processor;
        processor.prepareToPlay(48000.0, 256);
        processor.setParameter(12, c.type);
        processor.setParameter(13, c.q);
        // The same value goes to parameters 10 and 15, so both the open and the close set must
        // equal the expected design.
        processor.setParameter(10, c.frequency);
        processor.setParameter(15, c.frequency);
        const auto expected = designDetectorFilter(c.expectedType, c.expectedFrequency, c.expectedQ, 48000.0);
        for (const bool open : {true, false})
        {
            const auto actual = liveCoefficients(processor.gateSettings, open);
            for (size_t i = 0; i < 5; ++i)
                EXPECT_FLOAT_EQ(actual[i], expected[i]) << i;
        }
    }
}

TEST(DetectorFilterRamp, GlidesToTheNewCoefficientsOver1024Samples)
{
    GateHarness gate(1, 0, 256);
    gate->setParameter(10, 0.1f);
    const auto target = liveCoefficients(gate->gateSettings, true);

    // A change made while the filter is off waits for it.
    gate.runMono(constant(0.1f, 512));
    EXPECT_FALSE(gate->channelStates[0].openFilter.active);

    // Switching the open filter on starts the glide from the zero coefficients it held while off.
    gate->setParameter(9, 1.0f);
    for (int block = 1; block <= 6; ++block)
    {
        gate.runMono(constant(0.1f, 256));
        // With 256-sample blocks and a 1024-sample glide, the coefficients are a quarter of the
        // way after block 1 and half after block 2, and they equal the target from block 4 on.
        const float reached = std::min(block, 4) / 4.0f;
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(gate->channelStates[1].openFilter.coeffs[i], target[static_cast<size_t>(i)] * reached,
                        1e-4f)
                << "block " << block << " coefficient " << i;
    }
}

TEST(DetectorFilterRamp, TwoChangesBetweenBlocksHandOverTheLastOnce)
{
    GateHarness gate(1, 0, 256);
    gate->setParameter(9, 1.0f);
    gate.runMono(constant(0.1f, 2048));
    gate->setParameter(10, 0.2f);
    // Two changes arrive before one block, and only the last is handed to the filter as a single
    // glide. After 256 samples 768 remain, so the next run of 768 ends exactly on it.
    gate->setParameter(10, 0.3f);
    const auto last = liveCoefficients(gate->gateSettings, true);
    gate.runMono(constant(0.1f, 256));
    EXPECT_EQ(gate->channelStates[1].openFilter.rampRemaining, 1024 - 256);
    gate.runMono(constant(0.1f, 768));
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(gate->channelStates[1].openFilter.coeffs[i], last[static_cast<size_t>(i)], 1e-4f);
}

TEST(DetectorFilterMemory, TinyMemoriesSettleToZeroAndNonFiniteOnesRecover)
{
    detectorFilterT filter;
    filter.startRamp(designDetectorFilter(detectorBandpass, 8000.0, 0.1, 48000.0));
    Signal block = constant(0.0f, 1024);
    filter.filterBlock(block.data(), 1024); // through the whole glide
    filter.z1 = 5e-9f;
    filter.z2 = -1e-8f;
    Signal silence = constant(0.0f, 4);
    // A call with zero samples still clears memories this small to exactly zero.
    filter.filterBlock(silence.data(), 0);
    EXPECT_EQ(filter.z1, 0.0f);
    EXPECT_EQ(filter.z2, 0.0f);

    // Both feedback coefficients of this design are negative, so an infinity would otherwise feed itself
    // for ever and keep the detector (and a listen output) non-finite after the input is clean again.
    const auto coeffs = filter.coeffs;
    ASSERT_LT(coeffs[3], 0.0f);
    ASSERT_LT(coeffs[4], 0.0f);
    for (const float bad : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
    {
        Signal hit = constant(0.0f, 64);
        hit[3] = bad;
        // The bad value sits at index 3 of a 64-sample block. The following block of clean sine
        // must come out all finite, for both infinity and NaN.
        filter.filterBlock(hit.data(), 64);
        Signal clean = sineAt(1000.0, 0.5f, 256);
        filter.filterBlock(clean.data(), 256);
        for (const float y : clean)
            ASSERT_TRUE(std::isfinite(y));
    }
}

TEST(ListenOutputs, TheFilteredDetectorWithoutGainAndOpenWins)
{
    struct Case
    {
        bool openListen, closeListen;
        double frequency;
        float expectedPeak;
    } cases[] = {
        {true, false, 1000.0, 0.5f}, // open centre passes whole
        {true, false, 4000.0, 0.5f * float(bandpassMagnitude(4000.0, 1000.0, 2.0))}, // off-centre: attenuated
        {false, true, 4000.0, 0.5f},                                                 // close filter at 4 kHz
        {true, true, 1000.0, 0.5f},                                                  // open listen wins
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.openListen << c.closeListen << " " << c.frequency);
        GateHarness gate(1, 0, 256);
        gate->setParameter(0, 1.0f); // threshold 0 dB, above the sine: the gate never opens
        gate->setParameter(8, 0.5f);
        gate->setParameter(9, 1.0f);
        gate->setParameter(10, 0.05f); // open filter at 1 kHz
        gate->setParameter(14, 1.0f);
        gate->setParameter(15, 0.2f); // close filter at 4 kHz
        gate->setParameter(11, c.openListen ? 1.0f : 0.0f);
        gate->setParameter(16, c.closeListen ? 1.0f : 0.0f);
        const auto output = gate.runMono(sineAt(c.frequency, 0.5f, 49152));
        // Peaks are read from sample 24000 on, after the glides and the settling. The 4 kHz
        // open-listen case expects about 0.5 × 0.129 ≈ 0.065 from the band-pass curve with Q 2.
        EXPECT_NEAR(peakOf(output, 24000), c.expectedPeak, 0.01f);
    }
}

TEST(ListenOutputs, AListenSwitchWithoutItsFilterGivesTheGatedAudio)
{
    GateHarness gate(1, 0, 256);
    gate->setParameter(0, 1.0f);
    gate->setParameter(11, 1.0f); // open listen, open filter off
    const auto output = gate.runMono(sineAt(1000.0, 0.5f, 4096));
    EXPECT_LT(peakOf(output, 2048), 1e-5f); // gated down by the closed gate
}

TEST(BadInput, NonFiniteSamplesLeaveNoTraceOnceTheInputIsClean)
{
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        SCOPED_TRACE(bad);
        GateHarness gate(2, 1, 256);
        gate->setParameter(8, 0.5f);
        gate->setParameter(9, 1.0f);
        gate->setParameter(14, 1.0f);
        gate->setParameter(13, 0.01f); // a wide band-pass at 8 kHz: both its feedback terms are negative
        gate->setParameter(10, 0.4f);
        gate->setParameter(15, 0.4f);
        gate->setParameter(7, 0.5f); // the side-chain closes the gate below -30 dB
        gate->setParameter(4, 0.0f);
        gate->setParameter(5, 0.0f);
        gate->gateCloseMode = gateModeSide;
        // 94 blocks of 256 make 24064 samples. Samples 3000 to 3099 are replaced by the bad value,
        // and the same input feeds all three channels.
        auto input = noiseBursts(94 * 256, 4000, 1000);
        for (size_t i = 3000; i < 3100; ++i)
            input[i] = bad;
        const auto output = gate.run({input, input, input});
        // Outputs line up 480 samples after the input they match (see the last check), so the scan
        // starts 500 samples past that delay after the bad run ends.
        for (size_t t = 3100 + 480 + 500; t < output[0].size(); ++t)
            ASSERT_TRUE(std::isfinite(output[0][t])) << "at " << t;

        for (const auto& state : gate->channelStates)
        {
            EXPECT_TRUE(std::isfinite(state.envDb));
            EXPECT_TRUE(std::isfinite(state.openFilter.z1) && std::isfinite(state.openFilter.z2));
            EXPECT_TRUE(std::isfinite(state.closeFilter.z1) && std::isfinite(state.closeFilter.z2));
            for (const float gain : state.gains)
                ASSERT_TRUE(std::isfinite(gain));
        }
        // The gate still follows the bursts: it closes on the floor after the bad samples.
        EXPECT_LT(std::abs(output[0][23900]), 1e-4f);
        // An open gate passes the input unchanged: output sample 20980 must match input sample
        // 20500 to within 1e-6.
        EXPECT_NEAR(std::abs(output[0][20000 + 480 + 500]), std::abs(input[20000 + 500]), 1e-6f);
    }
}

//======================================================================================================
// Every filter type at its extreme frequencies and Q, at every sample rate a host may run: 20 kHz lies above
// half of 32 and 22.05 kHz, and 1 Hz puts the poles of a float design on the unit circle.
namespace
{
// Pairs a filter type's name, the parameter 12 value that selects it and its design constant with
// a sample rate. The rate is left at 0 in the type table and filled in per case.
struct FilterAtRate
{
    const char* typeName;
    float typeParameter;
    int type;
    double rate;
};

void PrintTo(const FilterAtRate& c, std::ostream* out) { *out << c.typeName << " at " << c.rate << " Hz"; }

std::vector<FilterAtRate> everyTypeAtEveryRate()
{
    const FilterAtRate types[] = {{"Bandpass", 0.0f, detectorBandpass, 0.0},
                                  {"Lowpass", 0.1f, detectorLowpass, 0.0},
                                  {"Highpass", 0.2f, detectorHighpass, 0.0},
                                  {"Notch", 0.3f, detectorNotch, 0.0}};
    std::vector<FilterAtRate> cases;
    for (const auto& type : types)
        for (const double rate : {22050.0, 32000.0, 44100.0, 48000.0, 96000.0, 192000.0})
            cases.push_back({type.typeName, type.typeParameter, type.type, rate});
    return cases;
}

std::string filterAtRateName(const testing::TestParamInfo<FilterAtRate>& info)
{
    // Produces test names such as Notch_44100Hz. The rate is cast to int, so 22050.0 becomes
    // 22050.
    return std::string(info.param.typeName) + "_" + std::to_string(static_cast<int>(info.param.rate)) + "Hz";
}

// How far a design's poles stay inside the unit circle: positive while |a2| < 1 and |a1| < 1 + a2.
float stabilityMargin(const biquadCoeffs_t& c)
{
    // This is the stability triangle with a1 = c[3] and a2 = c[4]. Example: a1 = -1.9 and a2 =
    // 0.95 give min(0.05, 0.05) = 0.05, which is inside, while a2 = 1 gives 0.
    return std::min(1.0f - std::abs(c[4]), 1.0f + c[4] - std::abs(c[3]));
}

// One mono channel with the open filter on at its highest frequency and Q.
GateHarness gateWithHighestFilter(const FilterAtRate& c, bool listen)
{
    // Parameters 13 and 10 at 1.0 select the highest Q and, by the table above, 20000 Hz.
    // Parameter 9 switches the open filter on, and 11 routes it to the output when listen is set.
    GateHarness gate(1, 0, 512, c.rate);
    gate->setParameter(12, c.typeParameter);
    gate->setParameter(13, 1.0f);
    gate->setParameter(10, 1.0f);
    gate->setParameter(9, 1.0f);
    gate->setParameter(11, listen ? 1.0f : 0.0f);
    return gate;
}
} // namespace

class DetectorFilterAtEveryRate : public testing::TestWithParam<FilterAtRate>
{
};

TEST_P(DetectorFilterAtEveryRate, TheDesignsHaveTheirPolesInsideTheUnitCircle)
{
    // 1 Hz and 5 Hz probe the low end and 20000 Hz the top, each at the Q limits 0.1 and 10.
    for (const double frequency : {1.0, 5.0, 20000.0})
        for (const double q : {0.1, 10.0})
        {
            SCOPED_TRACE(testing::Message() << frequency << " Hz, Q " << q);
            EXPECT_GT(stabilityMargin(designDetectorFilter(GetParam().type, frequency, q, GetParam().rate)),
                      0.0f);
        }
}

TEST_P(DetectorFilterAtEveryRate, EveryStepOfAGlideIsStableAndItEndsOnTheTarget)
{
    const auto lowest = designDetectorFilter(GetParam().type, 1.0, 10.0, GetParam().rate);
    const auto highest = designDetectorFilter(GetParam().type, 20000.0, 10.0, GetParam().rate);
    const auto middle = designDetectorFilter(GetParam().type, 1000.0, 0.1, GetParam().rate);
    detectorFilterT filter;
    float sample = 0.0f;
    // Glides between the extremes and back check that every intermediate set keeps its poles
    // inside, not only the end points. The final EXPECT_EQ demands the exact target.
    for (const auto& target : {lowest, middle, lowest, highest, lowest})
    {
        filter.startRamp(target);
        for (int step = 0; step < detectorFilterT::rampLength; ++step)
        {
            // Filtering one sample per call lets the margin be checked after every step.
            filter.filterBlock(&sample, 1);
            ASSERT_GT(stabilityMargin({filter.coeffs[0], filter.coeffs[1], filter.coeffs[2], filter.coeffs[3],
                                       filter.coeffs[4]}),
                      0.0f)
                << "step " << step;
        }
        for (size_t i = 0; i < 5; ++i)
            EXPECT_EQ(filter.coeffs[i], target[i]) << i;
    }
}

TEST_P(DetectorFilterAtEveryRate, TheListenOutputStaysFiniteAndBounded)
{
    auto gate = gateWithHighestFilter(GetParam(), true);
    const auto input = noise(-20.0f, static_cast<int>(GetParam().rate / 4));
    const auto output = gate.runMono(input);
    for (const float y : output)
        ASSERT_TRUE(std::isfinite(y));
    // Near a high-Q peak the filtered detector may gain on noise, but it must stay within four
    // times the input peak.
    EXPECT_LT(peakOf(output, 0), 4.0f * peakOf(input, 0));
}

TEST_P(DetectorFilterAtEveryRate, QuietNoiseKeepsTheGateClosed)
{
    auto gate = gateWithHighestFilter(GetParam(), false);
    gate->setParameter(0, 0.5f); // threshold -30 dB
    const auto output = gate.runMono(noise(-60.0f, static_cast<int>(GetParam().rate / 2)));
    // Neither counter moves: noise at -60 dB never crosses the -30 dB threshold, even through the
    // highest-Q filter.
    EXPECT_EQ(gate->gateOpenCount, 0);
    EXPECT_EQ(gate->gateCloseCount, 0);
    for (const float y : output)
        ASSERT_TRUE(std::isfinite(y));
}

// Summing the glide's 1024 steps in float left these designs with their poles just outside the unit
// circle: the detector grew without bound over the next seconds.
TEST(DetectorFilterRamp, ALowFrequencyFilterStaysBoundedLongAfterItsGlide)
{
    for (const int type : {detectorLowpass, detectorHighpass})
    {
        SCOPED_TRACE(type);
        detectorFilterT filter;
        filter.startRamp(designDetectorFilter(type, 20.0, 0.7, 48000.0));
        // 512 × 940 = 481280 samples, about ten seconds at 48 kHz, filtered in place in 512-sample
        // blocks.
        auto signal = noise(-20.0f, 512 * 940); // ten seconds
        const float inputPeak = peakOf(signal, 0);
        for (size_t start = 0; start < signal.size(); start += 512)
            filter.filterBlock(signal.data() + start, 512);
        // Only the last 48000 samples, the final second, are checked, which is where growth would
        // show.
        EXPECT_LT(peakOf(signal, signal.size() - 48000), 4.0f * inputPeak);
    }
}

// ValuesIn takes the 24 cases, and filterAtRateName names each instance.
INSTANTIATE_TEST_SUITE_P(EveryTypeAndRate, DetectorFilterAtEveryRate,
                         testing::ValuesIn(everyTypeAtEveryRate()), filterAtRateName);
