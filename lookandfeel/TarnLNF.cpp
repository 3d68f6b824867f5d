/*
 * The plug-in's look-and-feel. The constructor loads every picture through loadImageResource's
 * process-wide cache of deferred PNGs, sets the colour scheme and makes its fonts from the
 * embedded Roboto Medium typeface. If that typeface cannot be made, it falls back to a default
 * font. Toggle buttons draw their on and off pictures, with a pressed frame tinted by the button's
 * name. Popup menus get a filled, outlined background and slider text boxes use the smaller font.
 * Rotary knobs use the frames and LED pictures loaded here, while linear sliders and image buttons
 * delegate to the framework's versions.
 */
#include "TarnLNF.h"

#include "DeferredPngImage.h"
#include "EmbeddedTypeface.h"

#include <map>
#include <string>

#include <BinaryData.h>

namespace
{
// Frames per knob size, named with two digits from 00 to 54; knobFrameIndex spreads positions over
// this count.
constexpr int knobFrameCount = 55;

juce::Colour pressFrameColour(const juce::String& buttonName)
{
    struct NamedColour
    {
        const char* name;
        juce::uint32 argb;
    };

    static constexpr NamedColour colours[] = {
        {"purple", 0x99F000B4}, {"green", 0x9900C800},   {"blue", 0x994646FA},       {"yellow", 0x99C8C800},
        {"cyan", 0x9900C8C8},   {"magenta", 0x99E600E6}, {"blue_green", 0x9900AAFA},
    };

    for (const auto& entry : colours)
        if (buttonName == entry.name)
            return juce::Colour(entry.argb);

    // Names not in the table, including an empty one, get this colour.
    return juce::Colour(0x99FF0000);
}

// Square pictures keep their proportions; anything else fills the button.
juce::Rectangle<int> toggleImageArea(const juce::Image& image, int width, int height)
{
    // E.g. a square picture on a 40×20 button gets side 20 at (10, 0).
    if (image.getWidth() != image.getHeight())
        return {0, 0, width, height};

    const auto side = juce::jmin(width, height);
    return {(width - side) / 2, (height - side) / 2, side, side};
}
} // namespace

TarnLNF::TarnLNF()
{
    loadImages();
    setColourScheme();
    makeFonts();
}

TarnLNF::~TarnLNF() = default;

juce::Image TarnLNF::loadImageResource(const char* resourceName)
{
    // One image per resource for the whole process, so that every look-and-feel and LED shares its pixels
    // and a picture decoded for one opening of the editor stays decoded for the next. Pixels are decoded
    // when first drawn: an opening shows one frame of each knob and one lamp of each LED, not all of them.
    // Message thread only.
    static std::map<std::string, juce::Image> images;
    // operator[] inserts an invalid image for a new name, so a missing resource stays invalid and
    // is looked up again on every call.
    auto& image = images[resourceName];
    if (image.isValid())
        return image;

    int size = 0;
    if (const auto* data = BinaryData::getNamedResource(resourceName, size))
        image = marlquent::deferredPngImage(data, static_cast<size_t>(size));
    return image;
}

// Frames are stored from the minimum (index 0) to the maximum, one resource per frame.
std::vector<juce::Image> TarnLNF::loadKnobFrames(const juce::String& resourcePrefix)
{
    std::vector<juce::Image> frames;
    frames.reserve(knobFrameCount);

    for (int i = 0; i < knobFrameCount; ++i)
        frames.push_back(
            loadImageResource((resourcePrefix + juce::String(i).paddedLeft('0', 2) + "_png").toRawUTF8()));

    return frames;
}

void TarnLNF::loadImages()
{
    toggleOnImage = loadImageResource("toggle_on_png");
    toggleOffImage = loadImageResource("toggle_off_png");

    largeKnobFrames = loadKnobFrames("knob_large_");
    smallKnobFrames = loadKnobFrames("knob_small_");
    ledOnImage = loadImageResource("led_on_png");
    ledOnNegativeImage = loadImageResource("led_on_negative_png");
    ledOffImage = loadImageResource("led_off_png");
}

void TarnLNF::setColourScheme()
{
    setColour(juce::Slider::textBoxTextColourId, juce::Colour(0xBFFFFFFF));
    setColour(juce::Label::textColourId, juce::Colour(0xBFFFFFFF));
    setColour(juce::TextButton::textColourOffId, juce::Colour(0x99FFFFFF));
    setColour(juce::TextButton::textColourOnId, juce::Colour(0xF2FFFFFF));
    setColour(juce::ComboBox::textColourId, juce::Colour(0xBFFFFFFF));
    // Lists show the panel behind them, framed by their outline.
    setColour(juce::ComboBox::backgroundColourId, juce::Colour(0x00FFFFFF));
    setColour(juce::ComboBox::outlineColourId, juce::Colour(0xBFFFFFFF));
    setColour(juce::PopupMenu::backgroundColourId, juce::Colour(0xE0353433));
}

void TarnLNF::makeFonts()
{
    // A Font made from a typeface object keeps that typeface through height changes.
    if (auto typeface = getRobotoMediumTypeface())
        mainFont = juce::Font(typeface).withHeight(17.0f);
    else
        mainFont = juce::Font(17.0f);

    // Derived from mainFont so the text boxes keep the embedded typeface.
    textBoxFont = mainFont.withHeight(14.0f);
}

juce::Typeface::Ptr TarnLNF::getRobotoMediumTypeface()
{
    // Created once per process and shared by all instances; if FreeType cannot read the data it
    // stays null and every caller gets the fallback font.
    static const juce::Typeface::Ptr sRobotoTF = marlquent::createEmbeddedTypeface(
        BinaryData::RobotoMedium_ttf, static_cast<size_t>(BinaryData::RobotoMedium_ttfSize));
    return sRobotoTF;
}

juce::Font TarnLNF::getTextButtonFont(juce::TextButton&, int) { return mainFont; }

juce::Font TarnLNF::getLabelFont(juce::Label& label)
{
    // Keeps the label's own height but swaps in the main font's typeface.
    return mainFont.withHeight(label.getFont().getHeight());
}

juce::Label* TarnLNF::createSliderTextBox(juce::Slider& slider)
{
    // Released as a raw pointer because the slider takes ownership of the text box it is given.
    auto label = std::make_unique<juce::Label>();
    const auto textColour = slider.findColour(juce::Slider::textBoxTextColourId);

    label->setFont(textBoxFont);
    label->setJustificationType(juce::Justification::centred);
    label->setKeyboardType(juce::TextInputTarget::decimalKeyboard);
    label->setColour(juce::Label::textColourId, textColour);
    label->setColour(juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    label->setColour(juce::TextEditor::textColourId, textColour);
    return label.release();
}

void TarnLNF::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool,
                               bool shouldDrawButtonAsDown)
{
    const auto width = button.getWidth();
    const auto height = button.getHeight();
    // A held button shows the on picture even before its toggle state changes.
    const auto isOn = button.getToggleState() || shouldDrawButtonAsDown;
    const auto& image = isOn ? toggleOnImage : toggleOffImage;

    if (image.isValid())
    {
        const auto area = toggleImageArea(image, width, height);
        g.drawImage(image, area.getX(), area.getY(), area.getWidth(), area.getHeight(), 0, 0,
                    image.getWidth(), image.getHeight());
    }

    // Buttons that toggle already show the lit image while held; only momentary ones need the frame.
    if (shouldDrawButtonAsDown && !button.getClickingTogglesState())
    {
        g.setColour(pressFrameColour(button.getName()));
        g.drawRect(juce::Rectangle<float>(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)),
                   2.0f);
    }
}

void TarnLNF::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    g.fillAll(findColour(juce::PopupMenu::backgroundColourId));
    // The outline is the menu's text colour made partly transparent.
    g.setColour(findColour(juce::PopupMenu::textColourId).withAlpha(static_cast<juce::uint8>(0x99)));
    g.drawRect(juce::Rectangle<float>(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)),
               1.0f);
}

void TarnLNF::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                               float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                               juce::Slider& slider)
{
    LookAndFeel_V4::drawLinearSlider(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style,
                                     slider);
}

void TarnLNF::drawImageButton(juce::Graphics& g, juce::Image* image, int imageX, int imageY, int imageW,
                              int imageH, const juce::Colour& overlayColour, float imageOpacity,
                              juce::ImageButton& button)
{
    // Calls the LookAndFeel_V2 version directly, skipping any override in the classes between.
    LookAndFeel_V2::drawImageButton(g, image, imageX, imageY, imageW, imageH, overlayColour, imageOpacity,
                                    button);
}
