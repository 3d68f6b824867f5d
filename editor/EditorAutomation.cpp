// Lets a tool that hosts the plug-in press a button of an open editor by its text or component name, as a
// user would, before it captures the window (the host tool's "editor --click"). The plug-in's components
// live in its own copy of the framework, out of the host's reach, hence one exported C function.

#include "editor/PluginEditor.h"

namespace
{
juce::Button* findShowingButton(juce::Component& parent, const juce::String& textOrName)
{
    for (auto* child : parent.getChildren())
    {
        auto* button = dynamic_cast<juce::Button*>(child);
        if (button != nullptr && button->isShowing() &&
            (button->getButtonText() == textOrName || button->getName() == textOrName))
            return button;
        if (auto* found = findShowingButton(*child, textOrName))
            return found;
    }
    return nullptr;
}

MarlquentAudioProcessorEditor* findEditor(juce::Component& component)
{
    if (auto* editor = dynamic_cast<MarlquentAudioProcessorEditor*>(&component))
        return editor;
    for (auto* child : component.getChildren())
        if (auto* editor = findEditor(*child))
            return editor;
    return nullptr;
}

// Clicks the first matching button of every open editor; returns how many were clicked.
int clickInOpenEditors(const juce::String& textOrName)
{
    int clicked = 0;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* editor = findEditor(*desktop.getComponent(i)))
            if (auto* button = findShowingButton(*editor, textOrName))
            {
                button->triggerClick();
                ++clicked;
            }
    return clicked;
}
} // namespace

// Runs on the plug-in's message thread, which may be the caller's or one the plug-in's wrapper runs;
// returns the number of buttons clicked, or -1 when the message thread did not answer within two seconds.
extern "C" __attribute__((visibility("default"))) int marlquentClickEditorButton(const char* textOrName)
{
    const auto wanted = juce::String::fromUTF8(textOrName);
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr)
        return 0;
    if (messages->isThisTheMessageThread())
        return clickInOpenEditors(wanted);

    struct Reply
    {
        juce::WaitableEvent done;
        std::atomic<int> clicked{0};
    };
    auto reply = std::make_shared<Reply>();
    juce::MessageManager::callAsync(
        [reply, wanted]
        {
            reply->clicked = clickInOpenEditors(wanted);
            reply->done.signal();
        });
    return reply->done.wait(2000) ? reply->clicked.load() : -1;
}

namespace
{
// Calls `act(processor)` for every open editor's processor; returns their number, or -1 off the plug-in's
// message thread, where the editors may not be touched.
template<typename Act> int forEveryEditorsProcessor(Act&& act)
{
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || !messages->isThisTheMessageThread())
        return -1;

    int processors = 0;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* editor = findEditor(*desktop.getComponent(i)))
        {
            act(editor->processor);
            ++processors;
        }
    return processors;
}
} // namespace

// The processor's parameters are the framework's index-based ones, whose calls are marked deprecated.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE("-Wdeprecated-declarations")

// Starts (`starting` non-zero) or ends an edit gesture of a parameter (0-based index) of every open editor's
// processor, as a control held down and let go would: lets a tool hold a gesture open across other calls of
// its own. Runs on the plug-in's message thread, which must be the caller's; returns the number of
// processors, or -1 on another thread.
extern "C" __attribute__((visibility("default"))) int marlquentEditGesture(int parameterIndex, int starting)
{
    return forEveryEditorsProcessor(
        [&](juce::AudioProcessor& processor)
        {
            if (starting != 0)
                processor.beginParameterChangeGesture(parameterIndex);
            else
                processor.endParameterChangeGesture(parameterIndex);
        });
}

// Sets a parameter (0-based index) of every open editor's processor to a normalised value and tells the host,
// as a control of the editor does within its gesture: lets a tool place an edit between a gesture's start and
// end of its own. The same thread rule and result as marlquentEditGesture.
extern "C" __attribute__((visibility("default"))) int marlquentEditValue(int parameterIndex, float value)
{
    return forEveryEditorsProcessor([&](juce::AudioProcessor& processor)
                                    { processor.setParameterNotifyingHost(parameterIndex, value); });
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
