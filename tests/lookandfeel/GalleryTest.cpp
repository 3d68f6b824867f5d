// Renders one picture of every control the look-and-feel draws, for reviewers and the README.
// The file goes to $MARLQUENT_GALLERY_DIR if set, else to "gallery" in the build folder (or the working
// directory).

#include "LookAndFeelTestSupport.h"
#include "lookandfeel/TarnLNF_Yellow.h"
#include "support/GalleryFiles.h"

using LookAndFeelGallery = marlquent::testing::GuiTest;

namespace
{
// The snapshot must come back at this size after the PNG is read again.
constexpr int galleryWidth = 980;
constexpr int galleryHeight = 590;

// A popup menu as it looks while open; real menus need a screen to measure, this one only the look-and-feel.
class OpenMenuPicture : public juce::Component
{
public:
    // The item names are taken by value and moved into the component.
    explicit OpenMenuPicture(juce::StringArray itemNames) : items(std::move(itemNames)) {}

    void paint(juce::Graphics& g) override
    {
        // The component has no look-and-feel of its own, so this is the one it inherits from its
        // parent panel.
        auto& lnf = getLookAndFeel();
        lnf.drawPopupMenuBackground(g, getWidth(), getHeight());

        for (int i = 0; i < items.size(); ++i)
        {
            // Row i starts at 4 + 24 * i and is inset by 2 pixels on each side, so the fourth item
            // covers y 76 to 100 in a 104-pixel-high picture.
            const auto area = juce::Rectangle<int>(2, 4 + i * itemHeight, getWidth() - 4, itemHeight);
            lnf.drawPopupMenuItem(g, area, false, true, i == highlighted, i == ticked, false, items[i], {},
                                  nullptr, nullptr);
        }
    }

    static constexpr int itemHeight = 24;
    // Item 1 shows as highlighted and item 0 as ticked.
    int highlighted = 1;
    int ticked = 0;

private:
    juce::StringArray items;
};

// Two overlaid panels, each covering the whole gallery, carry the two look-and-feels. Each control
// is added to one panel or the other, and that choice decides how it is drawn.
class Gallery : public juce::Component
{
public:
    Gallery()
    {
        setSize(galleryWidth, galleryHeight);
        addSectionTitle("Large knobs (amber, ring styles: default, right_is_zero_slider, mid_is_zero_slider)",
                        20, 14);
        addKnobRow(amberPanel, 40, 103, 125,
                   {{"", 0.0},
                    {"", 0.37},
                    {"", 1.0},
                    {"right_is_zero_slider", 0.0},
                    {"right_is_zero_slider", 0.62},
                    {"mid_is_zero_slider", 0.2},
                    {"mid_is_zero_slider", 0.5},
                    {"mid_is_zero_slider", 0.8}});
        addSectionTitle("Small knobs", 20, 188);
        addKnobRow(amberPanel, 212, 73, 90,
                   {{"", 0.0},
                    {"", 0.5},
                    {"", 1.0},
                    {"right_is_zero_slider", 0.25},
                    {"right_is_zero_slider", 0.75},
                    {"mid_is_zero_slider", 0.1},
                    {"mid_is_zero_slider", 0.5},
                    {"mid_is_zero_slider", 0.95}});
        addSectionTitle("Blue variant (advanced panel), disabled knob, toggles", 20, 322);
        addKnobRow(bluePanel, 346, 103, 125, {{"", 0.7}, {"mid_is_zero_slider", 0.3}});
        addDisabledKnob();
        addToggles();
        addTextControls();
        addOpenMenu();

        amberPanel.setBounds(getLocalBounds());
        bluePanel.setBounds(getLocalBounds());
        // Each panel lets clicks pass through itself while its children can still take them, so
        // the blue panel on top does not cover the amber controls.
        amberPanel.setInterceptsMouseClicks(false, true);
        bluePanel.setInterceptsMouseClicks(false, true);
        addAndMakeVisible(amberPanel);
        addAndMakeVisible(bluePanel);
        amberPanel.setLookAndFeel(&amber);
        bluePanel.setLookAndFeel(&blue);
    }

    ~Gallery() override
    {
        amberPanel.setLookAndFeel(nullptr);
        bluePanel.setLookAndFeel(nullptr);
    }

    void paint(juce::Graphics& g) override
    {
        // A dark brushed panel like the plug-in's own background.
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xff2b2d31), 0.0f, 0.0f, juce::Colour(0xff17181b),
                                               0.0f, static_cast<float>(getHeight()), false));
        g.fillAll();
        // A fixed seed gives the same faint white lines on every other row each time the gallery
        // is drawn.
        juce::Random random(7);
        for (int y = 0; y < getHeight(); y += 2)
        {
            g.setColour(juce::Colours::white.withAlpha(0.012f * random.nextFloat()));
            g.fillRect(0, y, getWidth(), 1);
        }
    }

private:
    // The name selects the ring style through the knob's component name, and the value is a
    // proportion of the knob's range from 0 to 1.
    struct KnobSpec
    {
        const char* name;
        double value;
    };

    void addSectionTitle(const juce::String& text, int x, int y)
    {
        auto& title = *titles.add(std::make_unique<juce::Label>("new label", text));
        title.setFont(juce::Font(15.0f));
        title.setBounds(x, y, 700, 22);
        amberPanel.addAndMakeVisible(title);
    }

    juce::Slider& addKnob(juce::Component& panel, const KnobSpec& spec, juce::Rectangle<int> bounds)
    {
        auto& knob = *knobs.add(std::make_unique<juce::Slider>(juce::Slider::RotaryHorizontalVerticalDrag,
                                                               juce::Slider::TextBoxBelow));
        knob.setName(spec.name);
        // Only mid_is_zero_slider knobs span -24 to 24. A proportion of 0.2 then gives -24 + 0.2 *
        // 48 = -14.4 dB.
        knob.setRange(juce::String(spec.name) == "mid_is_zero_slider" ? -24.0 : 0.0, 24.0, 0.1);
        knob.setValue(knob.proportionOfLengthToValue(spec.value), juce::dontSendNotification);
        knob.setTextValueSuffix(" dB");
        knob.setTextBoxStyle(juce::Slider::TextBoxBelow, false, bounds.getWidth(), 20);
        knob.setBounds(bounds);
        panel.addAndMakeVisible(knob);
        return knob;
    }

    void addKnobRow(juce::Component& panel, int y, int width, int height,
                    std::initializer_list<KnobSpec> specs)
    {
        // Knobs are placed left to right with 14-pixel gaps. Eight 103-pixel knobs start at x =
        // 20, 137, ... up to 839 and end at 942, inside the 980-pixel width.
        int x = 20;
        for (const auto& spec : specs)
        {
            addKnob(panel, spec, {x, y, width, height});
            x += width + 14;
        }
    }

    // The disabled knob sits at x 254, the third slot of the blue row, whose first two knobs are
    // at 20 and 137.
    void addDisabledKnob() { addKnob(bluePanel, {"", 0.5}, {254, 346, 103, 125}).setEnabled(false); }

    void addToggles()
    {
        const std::pair<juce::Component*, bool> toggles[] = {
            {&amberPanel, true}, {&amberPanel, false}, {&bluePanel, true}, {&bluePanel, false}};
        // Toggles are placed at x = 380, 464, 548 and 632, each with its caption just below it.
        int x = 380;
        for (const auto& [panel, on] : toggles)
        {
            auto& toggle = *buttons.add(std::make_unique<juce::ToggleButton>("LISTEN"));
            toggle.setToggleState(on, juce::dontSendNotification);
            toggle.setBounds(x, 356, 70, 70);
            panel->addAndMakeVisible(toggle);

            auto& caption = *titles.add(std::make_unique<juce::Label>("new label", on ? "ON" : "OFF"));
            caption.setFont(juce::Font(14.0f));
            caption.setJustificationType(juce::Justification::centred);
            caption.setBounds(x, 428, 70, 20);
            panel->addAndMakeVisible(caption);
            x += 84;
        }
    }

    void addTextControls()
    {
        auto& label = *titles.add(std::make_unique<juce::Label>("new label", "Gate open mode"));
        label.setFont(juce::Font(16.0f));
        label.setBounds(20, 488, 160, 24);
        amberPanel.addAndMakeVisible(label);

        modeList.addItemList({"multi-mono", "sum", "midi", "side", "side send", "side receive"}, 1);
        // Item IDs start at 1, so ID 2 selects "sum".
        modeList.setSelectedId(2, juce::dontSendNotification);
        modeList.setBounds(20, 516, 180, 28);
        amberPanel.addAndMakeVisible(modeList);

        presetButton.setBounds(230, 516, 120, 28);
        amberPanel.addAndMakeVisible(presetButton);
        helpButton.setBounds(370, 516, 60, 28);
        amberPanel.addAndMakeVisible(helpButton);
    }

    void addOpenMenu()
    {
        auto& label = *titles.add(std::make_unique<juce::Label>("new label", "Filter type (open list)"));
        label.setFont(juce::Font(16.0f));
        label.setBounds(700, 346, 200, 24);
        bluePanel.addAndMakeVisible(label);

        filterList.addItemList({"band pass", "low pass", "high pass", "notch"}, 1);
        filterList.setSelectedId(1, juce::dontSendNotification);
        filterList.setBounds(700, 374, 180, 28);
        bluePanel.addAndMakeVisible(filterList);

        // The open list is tall enough for its four rows plus 8 pixels, and it starts just below
        // the combo box, which ends at y 402.
        menu.setBounds(700, 404, 180, 4 * OpenMenuPicture::itemHeight + 8);
        bluePanel.addAndMakeVisible(menu);
    }

    // The look-and-feels are declared before the panels, so the panels are destroyed first, while
    // their look-and-feels still exist.
    TarnLNF_Yellow amber;
    ForcePopupsInParentWindow blue;
    juce::Component amberPanel, bluePanel;
    juce::OwnedArray<juce::Slider> knobs;
    juce::OwnedArray<juce::Label> titles;
    juce::OwnedArray<juce::ToggleButton> buttons;
    juce::ComboBox modeList, filterList;
    juce::TextButton presetButton{"Save preset"}, helpButton{"?"};
    OpenMenuPicture menu{{"band pass", "low pass", "high pass", "notch"}};
};
} // namespace

TEST_F(LookAndFeelGallery, PictureIsWritten)
{
    Gallery gallery;
    // A scale of 1 keeps the image at exactly the gallery's size.
    const auto picture = gallery.createComponentSnapshot(gallery.getLocalBounds(), true, 1.0f);

    const auto file = marlquent::test::galleryFile("lookandfeel-gallery.png");
    ASSERT_TRUE(marlquent::test::writePng(picture, file));

    const auto readBack = juce::ImageFileFormat::loadFrom(file);
    EXPECT_EQ(readBack.getWidth(), galleryWidth);
    EXPECT_EQ(readBack.getHeight(), galleryHeight);
    std::cout << "gallery: " << file.getFullPathName() << "\n";
}
