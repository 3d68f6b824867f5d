// What the host hears of a user's edit in the editor: one whole gesture per parameter (begin, the values,
// end), whichever way the control was used.

#include "EditorTestSupport.h"
#include "support/ProcessorFixture.h"

using namespace marlquent::test;

namespace
{
// The processor's notifications to its host as "b<index>", "v<index>" and "e<index>".
struct GestureRecorder : juce::AudioProcessorListener
{
    // Filled in the order the processor calls the listener, so the expected vectors check order as
    // well as content; gtest makes a new fixture per test, so it starts empty in each.
    std::vector<std::string> heard;

    // The new value is dropped: only which parameter moved and how often counts, so a drag through
    // two values yields two "v" entries.
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        heard.push_back("v" + std::to_string(index));
    }
    // Non-parameter changes add nothing, so they cannot disturb the expected sequences.
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        heard.push_back("b" + std::to_string(index));
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        heard.push_back("e" + std::to_string(index));
    }
};

// Returns the first Label among the knob's children, the box a user types into; throwing makes a
// knob without one fail its row instead of yielding a bad reference.
juce::Label& valueBoxOf(juce::Slider& knob)
{
    for (auto* child : knob.getChildren())
        if (auto* box = dynamic_cast<juce::Label*>(child))
            return *box;
    throw std::runtime_error("the knob has no value box");
}

class EditorGestures : public EditorTest
{
protected:
    void SetUp() override
    {
        panel().stopTimer();
        // Attached after the base fixture has already opened the editor, so nothing sent while
        // opening is recorded.
        processor.addListener(&host);
    }
    // host is destroyed before the base's editor and processor, so it must be unregistered here or
    // closing the editor in the base's teardown could call a dead listener.
    void TearDown() override { processor.removeListener(&host); }

    AdvancedPanel1& advanced() { return *panel().advancedPanel; }

    GestureRecorder host;
};

struct UserAction
{
    const char* what;
    std::function<void(ControlPanel&, AdvancedPanel1&)> act;
    std::vector<std::string> heard;
};

const juce::KeyPress upKey{juce::KeyPress::upKey};

// The numbers in each expected sequence are parameter indices as these rows pair them: threshold
// 0, release 5, lookahead 8, open filter 9, filter type 12.
const UserAction userActions[] = {
    {"threshold knob dragged: the framework's drag start and end around its values",
     [](ControlPanel& panel, AdvancedPanel1&)
     {
         // Starts a drag gesture now and ends it when the scope closes, so both values fall inside
         // one b0 ... e0 pair.
         const juce::Slider::ScopedDragNotification drag(*panel.thresholdSlider);
         panel.thresholdSlider->setValue(-20.0, juce::sendNotificationSync);
         panel.thresholdSlider->setValue(-25.0, juce::sendNotificationSync);
     },
     {"b0", "v0", "v0", "e0"}},
    {"threshold knob stepped with a key",
     [](ControlPanel& panel, AdvancedPanel1&) { panel.thresholdSlider->keyPressed(upKey); },
     {"b0", "v0", "e0"}},
    {"value typed into the release knob's box",
     [](ControlPanel& panel, AdvancedPanel1&)
     { valueBoxOf(*panel.releaseSlider).setText("250", juce::sendNotificationSync); },
     {"b5", "v5", "e5"}},
    {"open filter toggle clicked",
     [](ControlPanel& panel, AdvancedPanel1&)
     {
         panel.openFilterToggle->triggerClick();
         runMessageLoop(30);
     },
     {"b9", "v9", "e9"}},
    {"filter type chosen in the advanced panel",
     [](ControlPanel&, AdvancedPanel1& advanced)
     { advanced.filterTypeCombo->setSelectedId(2, juce::sendNotificationSync); },
     {"b12", "v12", "e12"}},
    {"lookahead knob stepped with a key",
     [](ControlPanel&, AdvancedPanel1& advanced) { advanced.lookaheadSlider->keyPressed(upKey); },
     {"b8", "v8", "e8"}},
};
} // namespace

TEST_F(EditorGestures, EveryUserEditReachesTheHostAsOneWholeGesture)
{
    for (const auto& action : userActions)
    {
        SCOPED_TRACE(action.what);
        // Only the recorder is reset between rows; the panel keeps whatever values earlier rows
        // left on it.
        host.heard.clear();
        action.act(panel(), advanced());
        EXPECT_EQ(host.heard, action.heard);
    }
}

// The editor closed in the middle of a drag: the host must not keep the parameter touched.
TEST_F(EditorGestures, AGestureOpenWhenTheEditorClosesEnds)
{
    // Calling the panel's drag-start handler directly opens gesture 7 with nothing to end it, so
    // only closing the editor can produce e7.
    panel().sliderDragStarted(panel().hysteresisSlider.get());
    panel().hysteresisSlider->setValue(-10.0, juce::sendNotificationSync);
    open.close();
    EXPECT_EQ(host.heard, (std::vector<std::string>{"b7", "v7", "e7"}));
}
