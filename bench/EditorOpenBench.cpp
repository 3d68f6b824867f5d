// Opening the editor: constructing it and painting it once at 800 x 600, as a host does when the user opens
// the plug-in window. The first opening in a process decodes the embedded images it shows, makes the embedded
// typeface and creates the framework's desktop, which without an X display tries to reach one and, where no
// XSETTINGS manager answers, waits for a gsettings process; later openings reuse all of it.

#include "editor/PluginEditor.h"

#include <benchmark/benchmark.h>

namespace
{
void openAndPaintEditor(MarlquentAudioProcessor& processor)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
    auto picture = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
    benchmark::DoNotOptimize(picture.getPixelAt(400, 300));
    processor.editorBeingDeleted(editor.get());
}

void editorFirstOpening(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    MarlquentAudioProcessor processor;
    for (auto _ : state)
        openAndPaintEditor(processor);
}

void editorLaterOpening(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    MarlquentAudioProcessor processor;
    openAndPaintEditor(processor);
    for (auto _ : state)
        openAndPaintEditor(processor);
}
} // namespace

// Registered first and run once: only the first opening in the process pays for decoding.
BENCHMARK(editorFirstOpening)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);
BENCHMARK(editorLaterOpening)->Unit(benchmark::kMillisecond);
