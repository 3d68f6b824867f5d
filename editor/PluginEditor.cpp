/*
 * Builds the window around one ControlPanel and sizes it from the size stored in the processor. On
 * each resize it centres the panel at a clamped aspect ratio and writes the panel's size back. It
 * also forwards async refresh requests to the panel.
 */
#include "editor/PluginEditor.h"

namespace
{
bool isWithin(int value, int lowest, int highest) { return value >= lowest && value <= highest; }
} // namespace

MarlquentAudioProcessorEditor::MarlquentAudioProcessorEditor(MarlquentAudioProcessor& owner)
    : juce::AudioProcessorEditor(owner), audioProcessor(owner)
{
    // Only the bars beside or above and below the panel show this colour.
    setColour(juce::ResizableWindow::backgroundColourId, juce::Colours::black);
    setResizable(true, true);
    controlPanel = std::make_unique<ControlPanel>(audioProcessor);
    addAndMakeVisible(*controlPanel);
    // The panel's size right after construction is its design size, which bounds both the
    // restorable size and the height limit.
    panelDesignHeight = controlPanel->getHeight();
    panelDesignWidth = controlPanel->getWidth();

    const int storedWidth = audioProcessor.pluginResizedW;
    const int storedHeight = audioProcessor.pluginResizedH;
    // A stored size is used only when both sides lie within 41 up to the design size; a width of
    // 0, or one above the design width, falls back to the design size.
    if (isWithin(storedWidth, smallestRestoredSize, panelDesignWidth) &&
        isWithin(storedHeight, smallestRestoredSize, panelDesignHeight))
        setSize(storedWidth, storedHeight);
    else
        setSize(panelDesignWidth, panelDesignHeight);

    // The height limit is twice the design height, never below the minimum height of 40.
    setResizeLimits(minimumWidth, minimumHeight, maximumWidth,
                    juce::jmax(minimumHeight, 2 * panelDesignHeight));
}

// The panel goes first. A refresh still pending needs no cancelling here: the updater's own destructor drops
// it, and no message can be delivered while this destructor runs on the message thread.
MarlquentAudioProcessorEditor::~MarlquentAudioProcessorEditor() { controlPanel.reset(); }

void MarlquentAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(findColour(juce::ResizableWindow::backgroundColourId));
}

juce::Rectangle<int> MarlquentAudioProcessorEditor::panelBoundsFor(int windowWidth, int windowHeight)
{
    const auto width = static_cast<float>(windowWidth);
    const auto height = static_cast<float>(windowHeight);
    // Example: a 1000 by 500 window gives 2, clamped to 1.6, so the panel is min(1000, 800) = 800
    // wide and 500 high, at x = 100, y = 0.
    const auto ratio = juce::jlimit(4.0f / 3.0f, 1.6f, width / height);

    const auto panelWidth = juce::jmin(width, height * ratio);
    // When the width is the short side, the height follows from it; a 600 by 600 window has ratio
    // 1.333, so 600 by 450 at y = 75.
    const auto panelHeight = width < height * ratio ? width / ratio : height;
    const auto x = width > panelWidth ? (width - panelWidth) * 0.5f : 0.0f;
    const auto y = height > panelHeight ? (height - panelHeight) * 0.5f : 0.0f;
    return {static_cast<int>(x), static_cast<int>(y), static_cast<int>(panelWidth),
            static_cast<int>(panelHeight)};
}

void MarlquentAudioProcessorEditor::resized()
{
    // resized may arrive while no panel exists; there is then nothing to place or store.
    if (controlPanel == nullptr)
        return;
    const auto bounds = panelBoundsFor(getWidth(), getHeight());
    controlPanel->setBounds(bounds);
    // The stored size is the panel's, not the window's, so the black bars around it are not
    // remembered.
    audioProcessor.pluginResizedW = bounds.getWidth();
    audioProcessor.pluginResizedH = bounds.getHeight();
}

void MarlquentAudioProcessorEditor::handleAsyncUpdate()
{
    // Counted even without a panel, so a test sees every delivered request.
    ++refreshes;
    if (controlPanel != nullptr)
        controlPanel->update_UI();
}
