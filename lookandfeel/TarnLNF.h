#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The plug-in's appearance: knobs and push-buttons blitted from pre-rendered images, an LED ring around every
// knob, and every caption in the embedded Roboto Medium typeface.
class TarnLNF : public juce::LookAndFeel_V4
{
public:
    TarnLNF();
    ~TarnLNF() override;

    juce::Font getTextButtonFont(juce::TextButton& button, int buttonHeight) override;
    void drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted,
                          bool shouldDrawButtonAsDown) override;
    void drawPopupMenuBackground(juce::Graphics& g, int width, int height) override;
    juce::Font getLabelFont(juce::Label& label) override;
    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                          juce::Slider& slider) override;
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
    juce::Label* createSliderTextBox(juce::Slider& slider) override;
    void drawImageButton(juce::Graphics& g, juce::Image* image, int imageX, int imageY, int imageW,
                         int imageH, const juce::Colour& overlayColour, float imageOpacity,
                         juce::ImageButton& button) override;

    // One typeface for the whole process, made on first use.
    static juce::Typeface::Ptr getRobotoMediumTypeface();

    // The owner may change the heights of both fonts; buttons and labels pick them up at their next paint,
    // slider text boxes when they are made again.
    juce::Font mainFont;
    juce::Font textBoxFont;

    juce::Image toggleOnImage;
    juce::Image toggleOffImage;
    std::vector<juce::Image> largeKnobFrames;
    std::vector<juce::Image> smallKnobFrames;
    juce::Image ledOnImage;
    juce::Image ledOnNegativeImage;
    juce::Image ledOffImage;

    // An embedded image by its resource name, shared by every user and decoded once, when first drawn.
    static juce::Image loadImageResource(const char* resourceName);

private:
    static std::vector<juce::Image> loadKnobFrames(const juce::String& resourcePrefix);
    void loadImages();
    void setColourScheme();
    void makeFonts();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TarnLNF)
};
