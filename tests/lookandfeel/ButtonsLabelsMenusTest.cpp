/*
 * Tests how TarnLNF_Yellow draws toggle buttons, fonts, slider text boxes and popup menus. Most
 * toggle tests call drawToggle to paint a button straight into a transparent image, then read it
 * back pixel by pixel. opaqueBounds turns that image into the box the drawing covers, and the
 * expected square or frame colour is checked against it. Some tests change the look-and-feel's
 * public fields (toggleOnImage, mainFont, textBoxFont) and then watch the drawing follow. The
 * slider and combo box tests attach the look-and-feel to a parent component and clear it again
 * before the test ends.
 */
#include "LookAndFeelTestSupport.h"
#include "lookandfeel/TarnLNF_Yellow.h"

using namespace marlquent::testing;

namespace
{
// Google Test builds a new fixture for each test, so field changes made on lnf by one test never
// reach another.
class ButtonsLabelsMenus : public GuiTest
{
protected:
    TarnLNF_Yellow lnf;

    // Draws a toggle button the way the framework would while it is (or is not) held down.
    juce::Image drawToggle(juce::ToggleButton& button, bool heldDown)
    {
        // The image starts fully transparent, so any pixel the look-and-feel leaves untouched has
        // alpha 0, which both opaqueBounds and the frame checks rely on.
        juce::Image image(juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
        juce::Graphics g(image);
        // The button is painted through lnf directly, so it need not have lnf as its own
        // look-and-feel; the highlighted flag is always false here.
        lnf.drawToggleButton(g, button, false, heldDown);
        return image;
    }

    // Expects an amber LED colour: red must exceed blue by more than 60 and the brightness must be
    // above 0.5, e.g. (230, 150, 40) passes, while a grey (120, 120, 120) fails on both counts.
    static bool isAmberLit(juce::Colour c)
    {
        return c.getRed() > c.getBlue() + 60 && c.getBrightness() > 0.5f;
    }
};

// Returns the smallest rectangle holding every pixel whose alpha is above 40, so faint
// antialiasing is ignored; it stays empty when nothing is drawn.
juce::Rectangle<int> opaqueBounds(const juce::Image& image)
{
    juce::Rectangle<int> bounds;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > 40)
                bounds = bounds.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1)
                                          : bounds.getUnion(juce::Rectangle<int>(x, y, 1, 1));
    return bounds;
}
} // namespace

TEST_F(ButtonsLabelsMenus, SquarePushButtonIsCentredInTheLargestSquare)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> square;
    };
    // The largest square fits the shorter side and is centred on the longer: for 60 x 40 its side
    // is 40 and it starts at (60 - 40) / 2 = 10, giving {10, 0, 40, 40}; for 40 x 39 it is the
    // 39-pixel square at the origin.
    const Case cases[] = {{60, 40, {10, 0, 40, 40}}, {40, 60, {0, 10, 40, 40}}, {40, 39, {0, 0, 39, 39}}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.width) + " x " + juce::String(c.height));
        juce::ToggleButton button;
        button.setSize(c.width, c.height);
        const auto drawn = opaqueBounds(drawToggle(button, false));

        EXPECT_TRUE(c.square.contains(drawn));
        EXPECT_NEAR(drawn.getCentreX(), c.square.getCentreX(), 1);
        EXPECT_NEAR(drawn.getCentreY(), c.square.getCentreY(), 1);
        // Integer arithmetic gives a minimum width of 40 * 8 / 10 = 32 for the first two cases and
        // 39 * 8 / 10 = 31 for the third, so the picture must nearly fill its square.
        EXPECT_GT(drawn.getWidth(), c.square.getWidth() * 8 / 10);
    }
}

TEST_F(ButtonsLabelsMenus, NonSquareImageIsStretchedAndMissingImageDrawsNothing)
{
    juce::ToggleButton button;
    button.setSize(60, 40);
    button.setToggleState(true, juce::dontSendNotification);
    // A 100 x 50 picture drawn on a 60 x 40 button has a different aspect ratio; solid red corners
    // show it was stretched to the whole button rather than fitted inside it.
    lnf.toggleOnImage = juce::Image(juce::Image::ARGB, 100, 50, true);
    lnf.toggleOnImage.clear(lnf.toggleOnImage.getBounds(), juce::Colours::red);

    const auto stretched = drawToggle(button, false);
    for (const auto corner :
         {juce::Point<int>(0, 0), juce::Point<int>(59, 0), juce::Point<int>(0, 39), {59, 39}})
        EXPECT_LT(colourDistance(stretched.getPixelAt(corner.x, corner.y), juce::Colours::red), 0.02f)
            << corner.toString();

    // An empty image leaves the button with nothing to draw, so no pixel passes the opaqueBounds
    // alpha test.
    lnf.toggleOnImage = {};
    EXPECT_TRUE(opaqueBounds(drawToggle(button, false)).isEmpty());
}

TEST_F(ButtonsLabelsMenus, HeldButtonShowsTheLitImageAndReleaseShowsTheNewState)
{
    juce::ToggleButton button;
    button.setSize(108, 108);
    // snapshotOf paints through the button's own look-and-feel, so lnf is attached here and
    // detached again at the end of the test.
    button.setLookAndFeel(&lnf);
    const juce::Point<int> led(54, 54);

    // While held down the LED shows lit even though the state is still off.
    EXPECT_FALSE(isAmberLit(drawToggle(button, false).getPixelAt(led.x, led.y)));
    EXPECT_TRUE(isAmberLit(drawToggle(button, true).getPixelAt(led.x, led.y)));

    // Releasing the mouse toggles the state; the button then shows its new state.
    button.setToggleState(true, juce::sendNotification);
    EXPECT_TRUE(isAmberLit(snapshotOf(button).getPixelAt(led.x, led.y)));
    EXPECT_TRUE(isAmberLit(drawToggle(button, true).getPixelAt(led.x, led.y)));
    button.setToggleState(false, juce::sendNotification);
    EXPECT_FALSE(isAmberLit(snapshotOf(button).getPixelAt(led.x, led.y)));
    button.setLookAndFeel(nullptr);
}

// A frame is drawn only for a held button that does not toggle on click. Its colour comes from an
// exact match of the button name: "Blue", an empty name and an unknown name all share one fallback
// colour, while the toggling "blue" case gets no frame at all.
TEST_F(ButtonsLabelsMenus, MomentaryButtonHeldDownGetsAPressFrameColouredByName)
{
    struct Case
    {
        const char* name;
        bool togglesOnClick;
        juce::uint32 frame; // 0: no frame
    };
    const Case cases[] = {
        {"purple", false, 0x99F000B4},
        {"green", false, 0x9900C800},
        {"blue", false, 0x994646FA},
        {"yellow", false, 0x99C8C800},
        {"cyan", false, 0x9900C8C8},
        {"magenta", false, 0x99E600E6},
        {"blue_green", false, 0x9900AAFA},
        {"Blue", false, 0x99FF0000},
        {"", false, 0x99FF0000},
        {"sat button", false, 0x99FF0000},
        {"blue", true, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String("\"") + c.name + "\"" + (c.togglesOnClick ? " toggling" : ""));
        // The name goes in as both the button text and the component name, and only the name
        // chooses the frame.
        juce::ToggleButton button(c.name);
        button.setName(c.name);
        button.setClickingTogglesState(c.togglesOnClick);
        button.setSize(120, 100);

        // The points checked are on the outer two columns on the left, the last column on the
        // right, and the top and bottom rows.
        const auto image = drawToggle(button, true);
        // The frame is two pixels wide along the edges; these points lie beside the push-button picture.
        for (const auto edge : {juce::Point<int>(0, 50), juce::Point<int>(1, 50), juce::Point<int>(119, 50),
                                juce::Point<int>(5, 0), juce::Point<int>(5, 99)})
        {
            const auto seen = image.getPixelAt(edge.x, edge.y);
            if (c.frame == 0)
                EXPECT_EQ(seen.getAlpha(), 0) << edge.toString();
            else
                EXPECT_LT(colourDistance(seen, juce::Colour(c.frame)), 0.02f) << edge.toString();
        }
        // Column 2 stays transparent, so the frame is exactly two pixels wide and nothing else is
        // drawn next to it, with or without a frame.
        EXPECT_EQ(image.getPixelAt(2, 50).getAlpha(), 0);
    }
}

// Text buttons take mainFont's height whatever the button height, here 12 for both 30 and 60
// pixels. Labels keep their own height (13.5) but get the Roboto Medium face, and the italic style
// is dropped.
TEST_F(ButtonsLabelsMenus, TextButtonsAndLabelsFollowMainFont)
{
    const auto roboto = TarnLNF::getRobotoMediumTypeface();
    lnf.mainFont.setHeight(12.0f);

    for (const int height : {30, 60})
    {
        juce::TextButton button("Presets");
        button.setSize(100, height);
        const auto font = lnf.getTextButtonFont(button, height);
        EXPECT_FLOAT_EQ(font.getHeight(), 12.0f) << height;
        EXPECT_EQ(font.getTypefacePtr(), roboto);
    }

    juce::Label label("new label", "Attack");
    label.setFont(juce::Font("DejaVu Serif", 13.5f, juce::Font::italic));
    const auto labelFont = lnf.getLabelFont(label);
    EXPECT_FLOAT_EQ(labelFont.getHeight(), 13.5f);
    EXPECT_EQ(labelFont.getTypefacePtr(), roboto);
    EXPECT_FALSE(labelFont.isItalic());
}

// The slider's text box takes textBoxFont when the box is created. A later change to textBoxFont
// leaves the existing box at 14, until the look-and-feel is detached and attached again and the
// box is made anew at 10.5.
TEST_F(ButtonsLabelsMenus, SliderTextBoxTakesTextBoxFontWhenItIsMadeAgain)
{
    juce::Component panel;
    juce::Slider slider(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    panel.addAndMakeVisible(slider);
    panel.setLookAndFeel(&lnf);

    // Searched afresh on each call, because the text box label is replaced when the look-and-feel
    // changes.
    const auto textBox = [&slider]() -> juce::Label*
    {
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*>(child))
                return label;
        return nullptr;
    };

    ASSERT_NE(textBox(), nullptr);
    EXPECT_FLOAT_EQ(textBox()->getFont().getHeight(), 14.0f);
    EXPECT_EQ(textBox()->getFont().getTypefacePtr(), TarnLNF::getRobotoMediumTypeface());
    EXPECT_EQ(textBox()->findColour(juce::Label::textColourId), juce::Colour(0xBFFFFFFF));
    EXPECT_EQ(textBox()->findColour(juce::Label::backgroundColourId).getAlpha(), 0);
    EXPECT_EQ(textBox()->getJustificationType(), juce::Justification::centred);

    lnf.textBoxFont.setHeight(10.5f);
    EXPECT_FLOAT_EQ(textBox()->getFont().getHeight(), 14.0f);

    panel.setLookAndFeel(nullptr);
    panel.setLookAndFeel(&lnf);
    ASSERT_NE(textBox(), nullptr);
    EXPECT_FLOAT_EQ(textBox()->getFont().getHeight(), 10.5f);
    panel.setLookAndFeel(nullptr);
}

// The background is a fill with a one-pixel edge drawn over it. The pixel one step in from the
// left edge must still show the plain fill, and the outermost pixels must show the edge colour
// blended onto the fill.
TEST_F(ButtonsLabelsMenus, PopupMenuIsFilledAndFramed)
{
    juce::Image image(juce::Image::ARGB, 200, 120, true);
    {
        juce::Graphics g(image);
        lnf.drawPopupMenuBackground(g, 200, 120);
    }

    const auto fill = juce::Colour(0xE0353433);
    EXPECT_LT(colourDistance(image.getPixelAt(100, 60), fill), 0.02f);
    EXPECT_LT(colourDistance(image.getPixelAt(1, 60), fill), 0.02f);

    // overlaidWith paints the translucent edge colour over the opaque fill, giving the colour that
    // the outermost row and column should have.
    const auto edge = fill.overlaidWith(juce::Colour(0x99FFFFFF));
    for (const auto point : {juce::Point<int>(0, 60), juce::Point<int>(199, 60), {100, 0}, {100, 119}})
        EXPECT_LT(colourDistance(image.getPixelAt(point.x, point.y), edge), 0.02f) << point.toString();
}

// The list is two components deep inside the window. The menu must be added to the window itself
// as a second child after the panel, and must lie within the window's bounds rather than open on
// the desktop.
TEST_F(ButtonsLabelsMenus, ComboBoxListOpensInsideTheOutermostComponent)
{
    // Menus measure the screen they would open on, even when they open inside a component.
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    juce::Component window;
    juce::Component panel;
    juce::ComboBox list;
    window.setBounds(0, 0, 400, 300);
    panel.setBounds(20, 20, 300, 200);
    list.setBounds(10, 10, 150, 24);
    window.addAndMakeVisible(panel);
    panel.addAndMakeVisible(list);
    panel.setLookAndFeel(&lnf);
    list.addItemList({"band pass", "low pass", "high pass", "notch"}, 1);

    list.showPopup();
    ASSERT_EQ(window.getNumChildComponents(), 2);
    auto* menu = window.getChildComponent(1);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(window.getLocalBounds().contains(menu->getBounds()));

    // Menus are dismissed before the look-and-feel is detached, so the open menu is gone before
    // its panel changes drawing style.
    juce::PopupMenu::dismissAllActiveMenus();
    panel.setLookAndFeel(nullptr);
}

// Precedence is an explicit parent component first, then the top-level component of the target,
// here window; with neither, there is no parent.
TEST_F(ButtonsLabelsMenus, MenuParentIsTheGivenParentElseTheTargetsWindowElseNone)
{
    juce::Component window;
    juce::Component parent;
    auto target = std::make_unique<juce::Component>();
    window.addChildComponent(*target);

    const auto withBoth =
        juce::PopupMenu::Options().withTargetComponent(target.get()).withParentComponent(&parent);
    const auto withTarget = juce::PopupMenu::Options().withTargetComponent(target.get());

    EXPECT_EQ(lnf.getParentComponentForMenuOptions(withBoth), &parent);
    EXPECT_EQ(lnf.getParentComponentForMenuOptions(withTarget), &window);
    EXPECT_EQ(lnf.getParentComponentForMenuOptions(juce::PopupMenu::Options()), nullptr);

    // After the target is deleted, the same options must give no parent.
    target.reset();
    EXPECT_EQ(lnf.getParentComponentForMenuOptions(withTarget), nullptr);
}
