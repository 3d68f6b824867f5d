#pragma once

#include "editor/PluginEditor.h"
#include "support/StateHelpers.h"

#include <gtest/gtest.h>

#include <memory>

namespace marlquent::test
{
inline std::ostream& operator<<(std::ostream& out, juce::Rectangle<int> r) { return out << r.toString(); }

// An editor opened on a processor, as a host opens it; closing tells the processor first, as hosts do.
struct OpenEditor
{
    explicit OpenEditor(MarlquentAudioProcessor& owner) : processor(owner)
    {
        editor.reset(dynamic_cast<MarlquentAudioProcessorEditor*>(processor.createEditorIfNeeded()));
    }
    ~OpenEditor() { close(); }

    void close()
    {
        if (editor == nullptr)
            return;
        processor.editorBeingDeleted(editor.get());
        editor.reset();
    }

    ControlPanel& panel() { return editor->getControlPanel(); }

    MarlquentAudioProcessor& processor;
    std::unique_ptr<MarlquentAudioProcessorEditor> editor;
};

// A processor with its editor open: the main panel as the user sees it.
class EditorTest : public ::testing::Test
{
protected:
    void reopen()
    {
        open.close();
        open.editor.reset(dynamic_cast<MarlquentAudioProcessorEditor*>(processor.createEditorIfNeeded()));
    }

    ControlPanel& panel() { return open.panel(); }

    MarlquentAudioProcessor processor;
    OpenEditor open{processor};
};
} // namespace marlquent::test
