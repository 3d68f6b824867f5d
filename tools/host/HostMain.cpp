// marlquent-host: a small plug-in host for checking the built bundles.
//
//   marlquent-host info   <bundle> [options]
//   marlquent-host render <bundle> --in in.f32 --out out.f32 [options]
//   marlquent-host demo   <bundle> [options]   (renders noise bursts and prints the levels in and out)
//   marlquent-host pair   <bundle> --in a.f32 --out a-out.f32 --in2 b.f32 --out2 b-out.f32 [options]
//   marlquent-host editor <bundle> [--click TEXT]... [--out picture.png] [options]
//   marlquent-host arrange <bundle.vst3> --in in.f32 --out out.f32 --arrangement M:S   (Vst3Arrangement.h)
//   marlquent-host lv2run <bundle.lv2> --in in.f32 --out out.f32 [--blocks A,B,...]    (Lv2Run.h)
//   marlquent-host lv2pair <bundle.lv2> --in a.f32 --out a-out.f32 --in2 b.f32 --out2 b-out.f32 [options]
//                                                                                      (Lv2Pair.h)
//   marlquent-host validate <bundle> [--seconds S] [--seed N]                          (Validator.h)
//   marlquent-host coload <bundle> <bundle> [<bundle>...]                              (CoLoad.h)
//   marlquent-host threads <bundle.vst3> [--lv2 <bundle.lv2>] [--seconds S] [--threads N] [--rounds R]
//                                                                                      (ThreadsCommand.h)
//   marlquent-host exit-with-audio <bundle.lv2>   (a child of threads: exits with instances running)
//
// pair loads the bundle twice into this one process, as a host does for two tracks, and renders both
// instances on one playing transport that starts at sample 0, in lockstep: whichever instance is behind on
// the timeline renders its next block, on a tie the first (or with --second-first the second). Each has its
// own block lengths (--blocks, --blocks2). --set and --midi apply to both instances. With --bundle2 B the
// second instance comes from bundle B (another format or form of the plug-in).
//
// options:
//   --rate R            sample rate (48000)
//   --block N           block size (256)
//   --blocks A,B,...    render in blocks of these lengths, repeated (render, and pair's first instance); the
//                       plug-in is prepared for the longest of them
//   --blocks2 A,B,...   pair: the second instance's block lengths (default: those of the first)
//   --second-first      pair: on a tie the second instance renders first
//   --stop S:HOW        pair: from the first block at or after sample S the first instance is removed
//                       (HOW remove), bypassed (bypass) or given the state of file F (state=F)
//   --layout M:S        main channels : side-chain channels (VST3 only; LV2 keeps its fixed layout)
//   --set I=V           set parameter I to the normalised value V before processing (repeatable)
//   --midi S:B1:B2:B3   a MIDI message at sample S of the render (bytes in hex; B3 optional; repeatable)
//   --bypass            render through processBlockBypassed
//   --play              render with the host's transport playing from sample 0 (render only)
//   --start-at S        render with the host's transport stopped at sample S until the first block that
//                       starts there or later, and playing from that block on (render only)
//   --click TEXT        editor: press the editor's button with that text or component name (repeatable)
//   --state F           hand the text of file F to the plug-in as its saved state; --state2 F does the same
//                       for pair's second instance
//
// Audio files are raw interleaved 32-bit floats. The input holds the main input channels followed by the
// side-chain channels; the output holds the main output channels.

#include "CoLoad.h"
#include "CommandIo.h"
#include "HostLoading.h"
#include "Lv2InstanceChecks.h"
#include "Lv2Manifest.h"
#include "Lv2Pair.h"
#include "Lv2Run.h"
#include "MappedFiles.h"
#include "ThreadsCommand.h"
#include "Validator.h"
#include "Vst3Arrangement.h"
#include "tools/host/EditorCommand.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace
{
struct Options
{
    juce::String command;
    juce::String bundle;
    juce::String secondBundle;
    double rate = 48000.0;
    int block = 256;
    std::vector<int> blockPattern;
    std::vector<int> secondBlockPattern;
    bool secondFirst = false;
    int stopAt = -1;
    juce::String stopHow;
    int mainChannels = 0;
    int sideChannels = -1;
    std::vector<std::pair<int, float>> parameterValues;
    std::vector<std::pair<int, juce::MidiMessage>> midi;
    juce::File input;
    juce::File output;
    juce::File secondInput;
    juce::File secondOutput;
    juce::File state;
    juce::File secondState;
    bool bypass = false;
    bool playing = false;
    int startAt = -1;
    std::vector<juce::String> clicks;
};

[[noreturn]] void fail(const juce::String& message)
{
    std::fprintf(stderr, "marlquent-host: %s\n", message.toRawUTF8());
    std::exit(2);
}

juce::MidiMessage parseMidi(const juce::StringArray& fields)
{
    std::vector<juce::uint8> bytes;
    for (int i = 1; i < fields.size(); ++i)
        bytes.push_back(static_cast<juce::uint8>(fields[i].getHexValue32()));
    if (bytes.empty())
        fail("--midi needs at least a status byte");
    return juce::MidiMessage(bytes.data(), static_cast<int>(bytes.size()));
}

std::vector<int> blockLengths(const juce::String& option, const juce::String& list)
{
    std::vector<int> lengths;
    for (const auto& length : juce::StringArray::fromTokens(list, ",", ""))
    {
        if (length.getIntValue() <= 0)
            fail(option + " needs positive lengths");
        lengths.push_back(length.getIntValue());
    }
    return lengths;
}

Options parseOptions(const juce::StringArray& args)
{
    if (args.size() < 2)
        fail("usage: marlquent-host info|render|demo|pair|editor <bundle> [options]");

    Options options;
    options.command = args[0];
    options.bundle = juce::File::getCurrentWorkingDirectory().getChildFile(args[1]).getFullPathName();
    for (int i = 2; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const auto next = [&]() -> juce::String
        {
            if (i + 1 >= args.size())
                fail(arg + " needs a value");
            return args[++i];
        };
        if (arg == "--rate")
            options.rate = next().getDoubleValue();
        else if (arg == "--block")
            options.block = next().getIntValue();
        else if (arg == "--blocks")
            options.blockPattern = blockLengths(arg, next());
        else if (arg == "--blocks2")
            options.secondBlockPattern = blockLengths(arg, next());
        else if (arg == "--second-first")
            options.secondFirst = true;
        else if (arg == "--stop")
        {
            const auto stop = next();
            options.stopAt = stop.upToFirstOccurrenceOf(":", false, false).getIntValue();
            options.stopHow = stop.fromFirstOccurrenceOf(":", false, false);
            if (options.stopHow != "remove" && options.stopHow != "bypass" &&
                !options.stopHow.startsWith("state="))
                fail("--stop needs S:remove, S:bypass or S:state=FILE");
        }
        else if (arg == "--layout")
        {
            const auto layout = next();
            options.mainChannels = layout.upToFirstOccurrenceOf(":", false, false).getIntValue();
            options.sideChannels = layout.fromFirstOccurrenceOf(":", false, false).getIntValue();
        }
        else if (arg == "--set")
        {
            const auto setting = next();
            options.parameterValues.emplace_back(
                setting.upToFirstOccurrenceOf("=", false, false).getIntValue(),
                setting.fromFirstOccurrenceOf("=", false, false).getFloatValue());
        }
        else if (arg == "--midi")
        {
            const auto fields = juce::StringArray::fromTokens(next(), ":", "");
            options.midi.emplace_back(fields[0].getIntValue(), parseMidi(fields));
        }
        else if (arg == "--bundle2")
            options.secondBundle =
                juce::File::getCurrentWorkingDirectory().getChildFile(next()).getFullPathName();
        else if (arg == "--in")
            options.input = juce::File::getCurrentWorkingDirectory().getChildFile(next());
        else if (arg == "--out")
            options.output = juce::File::getCurrentWorkingDirectory().getChildFile(next());
        else if (arg == "--in2")
            options.secondInput = juce::File::getCurrentWorkingDirectory().getChildFile(next());
        else if (arg == "--out2")
            options.secondOutput = juce::File::getCurrentWorkingDirectory().getChildFile(next());
        else if (arg == "--state")
            options.state = juce::File::getCurrentWorkingDirectory().getChildFile(next());
        else if (arg == "--state2")
            options.secondState = juce::File::getCurrentWorkingDirectory().getChildFile(next());
        else if (arg == "--click")
            options.clicks.push_back(next());
        else if (arg == "--bypass")
            options.bypass = true;
        else if (arg == "--play")
            options.playing = true;
        else if (arg == "--start-at")
        {
            options.startAt = next().getIntValue();
            if (options.startAt < 0)
                fail("--start-at needs a sample position, 0 or later");
        }
        else
            fail("unknown option " + arg);
    }
    for (const auto* pattern : {&options.blockPattern, &options.secondBlockPattern})
        for (const int length : *pattern)
            options.block = juce::jmax(options.block, length);
    return options;
}

// JUCE's LV2 hosting reads the standard LV2 folders with the bundle's and, of bundles declaring one plug-in
// URI, keeps the one whose folder sorts first, so a copy installed in ~/.lv2 may run in place of the bundle
// named: the tool stops rather than report on another build.
void requireBinaryFrom(const juce::File& bundle, const juce::String& uri)
{
    const auto folder = std::filesystem::weakly_canonical(bundle.getFullPathName().toStdString()).string();
    juce::String others;
    for (const auto& path : marlquent::host::mappedFiles())
    {
        if (marlquent::host::isInside(path, folder))
            return;
        if (path.find(".lv2/") != std::string::npos)
            others += "\n  " + juce::String(path);
    }
    fail("JUCE's LV2 hosting loaded the plug-in " + uri + " from another bundle than " + folder +
         " (a copy installed in ~/.lv2 or a system LV2 folder); mapped from LV2 bundles:" + others);
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin(juce::AudioPluginFormatManager& formats,
                                                      const Options& options)
{
    for (auto* format : formats.getFormats())
    {
        juce::StringArray identifiers;
        if (format->getName() == "LV2")
        {
            const juce::File bundle(options.bundle);
            if (!bundle.getFileName().endsWithIgnoreCase(".lv2"))
                continue;
            // The search finds every plug-in around the bundle and in the standard folders; the bundle's own
            // is the one its manifest names.
            const auto ownUris = marlquent::host::lv2PluginUrisOfBundle(bundle);
            if (ownUris.isEmpty())
                fail("the bundle " + options.bundle + " declares no LV2 plug-in in its manifest.ttl");
            // JUCE's LV2 host only searches the standard folders; point it at the bundle's parent.
            const auto found = format->searchPathsForPlugins(
                juce::FileSearchPath(bundle.getParentDirectory().getFullPathName()), true, false);
            if (!found.contains(ownUris[0]))
                fail("the LV2 plug-in " + ownUris[0] + " of " + options.bundle + " could not be loaded");
            identifiers.add(ownUris[0]);
        }
        else if (format->fileMightContainThisPluginType(options.bundle))
            identifiers.add(options.bundle);

        for (const auto& identifier : identifiers)
        {
            juce::OwnedArray<juce::PluginDescription> found;
            format->findAllTypesForFile(found, identifier);
            for (auto* description : found)
            {
                if (format->getName() == "LV2" && !description->fileOrIdentifier.isNotEmpty())
                    continue;
                juce::String error;
                auto instance =
                    formats.createPluginInstance(*description, options.rate, options.block, error);
                if (instance == nullptr)
                    fail("cannot instantiate " + identifier + ": " + error);
                if (format->getName() == "LV2")
                    requireBinaryFrom(juce::File(options.bundle), identifier);
                return instance;
            }
        }
    }
    fail("no plug-in found in " + options.bundle);
}

void applyLayout(juce::AudioPluginInstance& plugin, const Options& options)
{
    if (options.mainChannels <= 0)
        return;
    auto layout = plugin.getBusesLayout();
    const auto mainSet = juce::AudioChannelSet::canonicalChannelSet(options.mainChannels);
    layout.getChannelSet(true, 0) = mainSet;
    layout.getChannelSet(false, 0) = mainSet;
    if (layout.inputBuses.size() > 1)
        layout.getChannelSet(true, 1) = options.sideChannels > 0
                                            ? juce::AudioChannelSet::canonicalChannelSet(options.sideChannels)
                                            : juce::AudioChannelSet::disabled();
    if (!plugin.setBusesLayout(layout))
        std::printf("layout %d:%d refused, keeping the plug-in's own\n", options.mainChannels,
                    options.sideChannels);
}

juce::String parameterID(juce::AudioProcessorParameter& parameter)
{
    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(&parameter))
        return hosted->getParameterID();
    return {};
}

// The plug-in's own index of a hosted parameter: VST3 shows it as the identifier itself, LV2 as the
// URI suffix "p<index>". Parameters the wrapper adds (bypass, VST3's MIDI controller stand-ins) give -1.
constexpr int numPluginParameters = 17;

int marlquentIndexOf(juce::AudioProcessorParameter& parameter)
{
    const auto id = parameterID(parameter);
    auto digits = id;
    if (!id.containsOnly("0123456789"))
    {
        const auto suffix = id.fromLastOccurrenceOf(":", false, false);
        if (!suffix.startsWithChar('p'))
            return -1;
        digits = suffix.substring(1);
    }
    const int index = digits.isNotEmpty() && digits.containsOnly("0123456789") ? digits.getIntValue() : -1;
    return index < numPluginParameters ? index : -1;
}

juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin, int index)
{
    for (auto* parameter : plugin.getParameters())
        if (marlquentIndexOf(*parameter) == index)
            return parameter;
    return nullptr;
}

void setParameters(juce::AudioPluginInstance& plugin, const Options& options)
{
    for (const auto& [index, value] : options.parameterValues)
    {
        auto* parameter = findParameter(plugin, index);
        if (parameter == nullptr)
            fail("no parameter " + juce::String(index));
        parameter->setValueNotifyingHost(value);
    }
}

// Runs a few silent blocks and the message loop, so that parameter and latency changes reach the host side.
void settle(juce::AudioPluginInstance& plugin, const Options& options)
{
    juce::AudioBuffer<float> buffer(
        juce::jmax(plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), options.block);
    juce::MidiBuffer midi;
    for (int i = 0; i < 4; ++i)
    {
        buffer.clear();
        plugin.processBlock(buffer, midi);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    }
}

bool isFormat(juce::AudioPluginInstance& plugin, const char* name)
{
    return plugin.getPluginDescription().pluginFormatName == name;
}

// JUCE's LV2 host describes a state in Turtle; JUCE's LV2 plug-in wrapper keeps the plug-in's own state in
// one string property "<plug-in URI>:StateString", in JUCE's base-64 form (which has no quotes).
const std::regex lv2StateString(R"((StateString>\s*")([^"]*)("))");

juce::String lv2StateTurtle(juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock turtle;
    plugin.getStateInformation(turtle);
    return turtle.toString();
}

// JUCE's VST3 wrapper appends data of its own to the plug-in's state: a zero int64, its private data, that
// data's size as an int64 and the identifier "JUCEPrivateData". Cut off as the wrapper itself does on
// reading.
juce::MemoryBlock withoutVst3WrapperData(const juce::MemoryBlock& component)
{
    const std::string identifier = "JUCEPrivateData";
    const auto size = component.getSize();
    const auto* bytes = static_cast<const char*>(component.getData());
    const auto trailer = identifier.size() + 2 * sizeof(juce::int64);
    if (size < trailer || std::string(bytes + size - identifier.size(), identifier.size()) != identifier)
        return component;

    juce::uint64 privateSize = 0;
    std::memcpy(&privateSize, bytes + size - identifier.size() - sizeof(juce::int64), sizeof(privateSize));
    privateSize = juce::ByteOrder::swapIfBigEndian(privateSize);
    if (privateSize > size - trailer)
        return component;
    return juce::MemoryBlock(bytes, size - trailer - static_cast<size_t>(privateSize));
}

// The state the plug-in itself writes, unwrapped from what the host's format puts around it.
juce::MemoryBlock pluginStateText(juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock text;
    if (isFormat(plugin, "LV2"))
    {
        const auto turtle = lv2StateTurtle(plugin).toStdString();
        std::smatch found;
        if (std::regex_search(turtle, found, lv2StateString))
            text.fromBase64Encoding(juce::String(found[2].str()));
        return text;
    }

    juce::MemoryBlock state;
    plugin.getStateInformation(state);
    if (!isFormat(plugin, "VST3"))
        return state;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize())))
        if (auto* component = xml->getChildByName("IComponent"))
            text.fromBase64Encoding(component->getAllSubText());
    return withoutVst3WrapperData(text);
}

// Text with control bytes other than line breaks and tabs shown as '.', so that a state that is not text
// cannot upset the terminal.
juce::String printable(const juce::MemoryBlock& data)
{
    std::string text(static_cast<const char*>(data.getData()), data.getSize());
    for (auto& c : text)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\r' && c != '\t')
            c = '.';
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

void printInfo(juce::AudioPluginInstance& plugin)
{
    std::printf("name: %s\n", plugin.getName().toRawUTF8());
    std::printf("format: %s\n", plugin.getPluginDescription().pluginFormatName.toRawUTF8());
    std::printf("manufacturer: %s\n", plugin.getPluginDescription().manufacturerName.toRawUTF8());
    std::printf("accepts midi: %d\n", plugin.acceptsMidi() ? 1 : 0);
    for (const bool isInput : {true, false})
        for (int i = 0; i < plugin.getBusCount(isInput); ++i)
        {
            const auto* bus = plugin.getBus(isInput, i);
            std::printf("bus %s %d: %s channels=%d enabled=%d\n", isInput ? "in" : "out", i,
                        bus->getName().toRawUTF8(), bus->getNumberOfChannels(), bus->isEnabled() ? 1 : 0);
        }
    const auto printParameter = [](const char* label, juce::AudioProcessorParameter& parameter)
    {
        std::printf("param %s: id=\"%s\" name=\"%s\" value=%g\n", label, parameterID(parameter).toRawUTF8(),
                    parameter.getName(100).toRawUTF8(), static_cast<double>(parameter.getValue()));
    };
    for (int index = 0; index < numPluginParameters; ++index)
        if (auto* parameter = findParameter(plugin, index))
            printParameter(juce::String(index).toRawUTF8(), *parameter);
    int midiControllerParameters = 0;
    for (auto* parameter : plugin.getParameters())
    {
        if (marlquentIndexOf(*parameter) >= 0)
            continue;
        if (parameter->getName(100).startsWith("MIDI CC "))
            ++midiControllerParameters;
        else
            printParameter("host", *parameter);
    }
    std::printf("midi controller parameters: %d\n", midiControllerParameters);
    std::printf("programs: %d\n", plugin.getNumPrograms());
    for (int i = 0; i < plugin.getNumPrograms(); ++i)
        std::printf("program %d: %s\n", i, plugin.getProgramName(i).toRawUTF8());
    std::printf("latency: %d\n", plugin.getLatencySamples());
    std::printf("state text:\n%s\n", printable(pluginStateText(plugin)).toRawUTF8());
}

// The host's transport as the plug-ins see it: playing from `position` on when `playing` is set.
class HostTransport : public juce::AudioPlayHead
{
public:
    juce::int64 position = 0;
    bool playing = false;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setTimeInSamples(position);
        info.setIsPlaying(playing);
        return info;
    }
};

// One plug-in instance with its input file, rendered block by block.
class Track
{
public:
    Track(juce::AudioPluginInstance& pluginToRender, const Options& options, const juce::File& inputFile)
        : plugin(pluginToRender), settings(options),
          input(marlquent::host::readRawFloats(options.command, inputFile))
    {
        inChannels = plugin.getTotalNumInputChannels();
        latency = plugin.getLatencySamples();
        outChannels = plugin.getMainBusNumOutputChannels();
        mainIn = plugin.getMainBusNumInputChannels();
        fileChannels = options.mainChannels > 0 ? options.mainChannels + juce::jmax(0, options.sideChannels)
                                                : inChannels;
        fileMain = options.mainChannels > 0 ? options.mainChannels : mainIn;
        totalFrames = static_cast<int>(input.size()) / juce::jmax(1, fileChannels);
        buffer.setSize(juce::jmax(inChannels, plugin.getTotalNumOutputChannels()), options.block);
        output.resize(static_cast<size_t>(totalFrames * outChannels));
    }

    int frames() const { return totalFrames; }
    int outputChannels() const { return outChannels; }
    bool bypassed = false;
    const std::vector<float>& rendered() const { return output; }

    void renderBlock(int start, int length)
    {
        const int frames = juce::jmin(length, totalFrames - start);
        if (frames <= 0)
            return;
        buffer.setSize(buffer.getNumChannels(), frames, false, false, true);
        buffer.clear();
        const int sideIn = inChannels - mainIn;
        for (int frame = 0; frame < frames; ++frame)
            for (int c = 0; c < fileChannels; ++c)
            {
                const int target = c < fileMain ? c : mainIn + (c - fileMain);
                if (target < inChannels && (c < fileMain ? c < mainIn : c - fileMain < sideIn))
                    buffer.setSample(target, frame,
                                     input[static_cast<size_t>((start + frame) * fileChannels + c)]);
            }

        juce::MidiBuffer midi;
        for (const auto& [when, message] : settings.midi)
            if (when >= start && when < start + frames)
                midi.addEvent(message, when - start);

        if (settings.bypass || bypassed)
            plugin.processBlockBypassed(buffer, midi);
        else
            plugin.processBlock(buffer, midi);

        for (int frame = 0; frame < frames; ++frame)
            for (int c = 0; c < outChannels; ++c)
                output[static_cast<size_t>((start + frame) * outChannels + c)] = buffer.getSample(c, frame);
        latency = plugin.getLatencySamples();
    }

    void write(const juce::File& file) const
    {
        marlquent::host::writeRawFloats(settings.command, file, output);
        // The plug-in may be gone by now (pair --stop S:remove).
        std::printf("rendered: %d frames, %d in, %d out, latency %d\n", totalFrames, inChannels, outChannels,
                    latency);
    }

private:
    juce::AudioPluginInstance& plugin;
    const Options& settings;
    std::vector<float> input;
    std::vector<float> output;
    juce::AudioBuffer<float> buffer;
    int inChannels = 0;
    int outChannels = 0;
    int mainIn = 0;
    int fileChannels = 0;
    int fileMain = 0;
    int totalFrames = 0;
    int latency = 0;
};

void render(juce::AudioPluginInstance& plugin, const Options& options)
{
    HostTransport transport;
    transport.playing = true;
    if (options.playing || options.startAt >= 0)
        plugin.setPlayHead(&transport);
    Track track(plugin, options, options.input);
    const auto& pattern = options.blockPattern;
    for (int start = 0, index = 0; start < track.frames(); ++index)
    {
        const int length =
            pattern.empty() ? options.block : pattern[static_cast<size_t>(index) % pattern.size()];
        transport.playing = start >= options.startAt;
        transport.position = transport.playing ? start : options.startAt;
        track.renderBlock(start, length);
        start += length;
    }
    plugin.setPlayHead(nullptr);
    track.write(options.output);
}

// What a user hears: two seconds of noise bursts (200 ms at -10 dBFS every 800 ms) over -60 dBFS noise on the
// main channels, through the plug-in, with the level of the first channel in and out every 100 ms.
void demo(juce::AudioPluginInstance& plugin, Options options)
{
    const int channels = options.mainChannels > 0 ? options.mainChannels + juce::jmax(0, options.sideChannels)
                                                  : plugin.getTotalNumInputChannels();
    const int mainChannels =
        options.mainChannels > 0 ? options.mainChannels : plugin.getMainBusNumInputChannels();
    const int second = static_cast<int>(options.rate);
    const int frames = 2 * second;
    std::vector<float> input(static_cast<size_t>(frames * channels));
    juce::Random random(1);
    for (int frame = 0; frame < frames; ++frame)
    {
        const bool burst = frame % (second * 4 / 5) >= second * 3 / 5;
        // Uniform noise of peak a has an RMS of a / sqrt(3).
        const float peak = juce::Decibels::decibelsToGain(burst ? -10.0f : -60.0f) * std::sqrt(3.0f);
        for (int c = 0; c < mainChannels; ++c)
            input[static_cast<size_t>(frame * channels + c)] = peak * (2.0f * random.nextFloat() - 1.0f);
    }

    const juce::TemporaryFile inputFile(".f32");
    inputFile.getFile().replaceWithData(input.data(), input.size() * sizeof(float));
    Track track(plugin, options, inputFile.getFile());
    for (int start = 0; start < track.frames(); start += options.block)
        track.renderBlock(start, options.block);

    const auto levelDb = [](const std::vector<float>& samples, int stride, int from, int count)
    {
        double sum = 0.0;
        for (int i = from; i < from + count; ++i)
            sum += static_cast<double>(samples[static_cast<size_t>(i * stride)]) *
                   samples[static_cast<size_t>(i * stride)];
        return juce::Decibels::gainToDecibels(static_cast<float>(std::sqrt(sum / count)), -144.0f);
    };
    const int step = second / 10;
    std::printf("latency %d samples; level of channel 1 every 100 ms:\n   ms    in dB   out dB\n",
                plugin.getLatencySamples());
    for (int from = 0; from + step <= frames; from += step)
        std::printf("%5d  %7.1f  %7.1f\n", from * 1000 / second,
                    static_cast<double>(levelDb(input, channels, from, step)),
                    static_cast<double>(levelDb(track.rendered(), track.outputChannels(), from, step)));
}

void applyState(juce::AudioPluginInstance& plugin, const juce::File& file);

// One instance of a pair, rendering its own block lengths from its own place on the timeline.
struct PairedTrack
{
    Track track;
    std::vector<int> pattern;
    int position = 0;
    size_t next = 0;

    bool done() const { return position >= track.frames(); }
    int nextLength() const { return pattern[next % pattern.size()]; }
};

void stopFirst(std::unique_ptr<juce::AudioPluginInstance>& first, PairedTrack& firstTrack,
               const Options& options)
{
    if (options.stopHow == "remove")
    {
        first->releaseResources();
        first.reset();
    }
    else if (options.stopHow == "bypass")
    {
        // JUCE's LV2 host passes processBlockBypassed on to the plug-in's own bypass ("enabled") port as it
        // is, so the port has to be set first, as a host's bypass switch does.
        if (auto* bypass = first->getBypassParameter())
            bypass->setValueNotifyingHost(1.0f);
        firstTrack.track.bypassed = true;
    }
    else
    {
        applyState(*first, juce::File::getCurrentWorkingDirectory().getChildFile(
                               options.stopHow.fromFirstOccurrenceOf("state=", false, false)));
    }
    std::printf("first instance: %s at sample %d\n", options.stopHow.toRawUTF8(), firstTrack.position);
}

void renderPair(std::unique_ptr<juce::AudioPluginInstance>& first, juce::AudioPluginInstance& second,
                const Options& options)
{
    HostTransport transport;
    transport.playing = true;
    first->setPlayHead(&transport);
    second.setPlayHead(&transport);

    const auto patternOr = [&](const std::vector<int>& pattern, const std::vector<int>& fallback) {
        return !pattern.empty() ? pattern : !fallback.empty() ? fallback : std::vector<int>{options.block};
    };
    PairedTrack one{Track(*first, options, options.input), patternOr(options.blockPattern, {})};
    PairedTrack two{Track(second, options, options.secondInput),
                    patternOr(options.secondBlockPattern, options.blockPattern)};
    bool stopped = false;

    while (!one.done() || !two.done())
    {
        const bool firstBehind =
            options.secondFirst ? one.position < two.position : one.position <= two.position;
        auto& turn = !one.done() && (two.done() || firstBehind) ? one : two;
        if (&turn == &one && !stopped && options.stopAt >= 0 && one.position >= options.stopAt)
        {
            stopFirst(first, one, options);
            stopped = true;
        }
        const int length = turn.nextLength();
        ++turn.next;
        transport.position = turn.position;
        if (&turn != &one || first != nullptr)
            turn.track.renderBlock(turn.position, length);
        turn.position += length;
    }
    if (first != nullptr)
        first->setPlayHead(nullptr);
    second.setPlayHead(nullptr);
    one.track.write(options.output);
    two.track.write(options.secondOutput);
}

// The plug-in's current LV2 state description with its own state replaced by text.
std::string lv2StateWith(juce::AudioPluginInstance& plugin, const juce::MemoryBlock& text)
{
    auto turtle = lv2StateTurtle(plugin).toStdString();
    std::smatch found;
    if (!std::regex_search(turtle, found, lv2StateString))
        fail("the LV2 state description holds no plug-in state");
    return turtle.replace(static_cast<size_t>(found.position(2)), static_cast<size_t>(found.length(2)),
                          text.toBase64Encoding().toStdString());
}

// Hands a saved state to the plug-in the way the host restores a session; the plug-in receives the file's
// bytes unchanged. JUCE's VST3 host takes the component state wrapped in its own XML, JUCE's LV2 host a
// whole state description.
void applyState(juce::AudioPluginInstance& plugin, const juce::File& file)
{
    if (file == juce::File())
        return;
    juce::MemoryBlock text;
    if (!file.loadFileAsData(text))
        fail("cannot read " + file.getFullPathName());

    if (isFormat(plugin, "LV2"))
    {
        const auto description = lv2StateWith(plugin, text);
        plugin.setStateInformation(description.data(), static_cast<int>(description.size()));
        return;
    }
    if (!isFormat(plugin, "VST3"))
        fail("--state needs the VST3 or the LV2 bundle");
    juce::XmlElement state("VST3PluginState");
    state.createNewChildElement("IComponent")->addTextElement(text.toBase64Encoding());
    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary(state, wrapped);
    plugin.setStateInformation(wrapped.getData(), static_cast<int>(wrapped.getSize()));
}

std::unique_ptr<juce::AudioPluginInstance> loadPrepared(juce::AudioPluginFormatManager& formats,
                                                        const Options& options, const juce::File& state)
{
    auto plugin = loadPlugin(formats, options);
    applyLayout(*plugin, options);
    plugin->prepareToPlay(options.rate, options.block);
    applyState(*plugin, state);
    setParameters(*plugin, options);
    settle(*plugin, options);
    return plugin;
}
} // namespace

std::unique_ptr<juce::AudioPluginInstance>
marlquent::host::loadBundle(juce::AudioPluginFormatManager& formats, const juce::String& bundle, double rate,
                            int block)
{
    Options options;
    options.bundle = bundle;
    options.rate = rate;
    options.block = block;
    return loadPlugin(formats, options);
}

int main(int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(argv[i]);
    if (args[0] == "arrange")
        return marlquent::host::runArrangeCommand(args);
    if (args[0] == "lv2run")
        return marlquent::host::runLv2RunCommand(args);
    if (args[0] == "lv2pair")
        return marlquent::host::runLv2PairCommand(args);
    if (args[0] == "validate")
        return marlquent::host::runValidateCommand(args);
    if (args[0] == "coload")
        return marlquent::host::runCoLoadCommand(args);
    if (args[0] == "threads")
        return marlquent::host::runThreadsCommand(args);
    if (args[0] == "exit-with-audio")
        marlquent::host::runExitWithAudioChild(juce::File(args[1]));
    const auto options = parseOptions(args);

    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    auto plugin = loadPrepared(formats, options, options.state);
    int exitCode = 0;

    if (options.command == "info")
    {
        printInfo(*plugin);
    }
    else if (options.command == "render")
    {
        plugin->reset();
        render(*plugin, options);
    }
    else if (options.command == "demo")
    {
        plugin->reset();
        demo(*plugin, options);
    }
    else if (options.command == "pair")
    {
        auto secondOptions = options;
        if (options.secondBundle.isNotEmpty())
            secondOptions.bundle = options.secondBundle;
        auto second = loadPrepared(formats, secondOptions, options.secondState);
        plugin->reset();
        second->reset();
        renderPair(plugin, *second, options);
        second->releaseResources();
    }
    else if (options.command == "editor")
    {
        exitCode = runEditorCommand(*plugin, juce::File(options.bundle), options.clicks, options.output);
    }
    else
    {
        fail("unknown command " + options.command);
    }

    if (plugin != nullptr)
        plugin->releaseResources();
    plugin.reset();
    return exitCode;
}
