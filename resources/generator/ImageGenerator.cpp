// Draws every picture the plug-in loads: knob frames, push-buttons, LED ring segments, the editor's status
// lamps and the title of the logo button.
// Run it with the output folder as its only argument; it overwrites the PNG files there.
// Restyling the controls means editing the constants below and committing the regenerated files.

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <iostream>

namespace
{
using juce::Colour;
using juce::Graphics;
using juce::Image;
using juce::Path;
using juce::Point;

constexpr float pi = juce::MathConstants<float>::pi;

// The knob frames cover 270 degrees of travel in steps of 5 degrees, frame 27 pointing straight up.
constexpr int knobFrameCount = 55;
// Frame n points at -135 + 5n degrees: frame 0 at -135, frame 27 at 0, frame 54 at +135, the last
// of the 55.
constexpr float firstFrameDegrees = -135.0f;
constexpr float frameStepDegrees = 5.0f;

// Light falls from the upper left; every highlight and shadow below follows it.
constexpr float lightAngle = -0.6f;

// Sizes in pixels of one knob style; every frame is a square image of imageSize with the knob
// centred in it.
struct KnobStyle
{
    int imageSize;
    float skirtRadius; // 0 for a knob without a skirt
    float capRadius;
    float dotDistance;
    float dotRadius;
};

// The large knob's skirt leaves 22 pixels to the image edge for its shadow; the small knob has no
// skirt, so its outline is the cap plus the 2-pixel dark gap, 55.
constexpr KnobStyle largeKnob{168, 62.0f, 45.0f, 33.0f, 5.0f};
constexpr KnobStyle smallKnob{136, 0.0f, 53.0f, 39.0f, 5.8f};

struct LedColours
{
    Colour glow, body, core;
};

const LedColours blueLed{Colour(0xff1c52ff), Colour(0xff2a66ff), Colour(0xff86aaff)};
const LedColours cyanLed{Colour(0xff00b8d0), Colour(0xff00d0e0), Colour(0xff9af4fa)};
const LedColours amberLed{Colour(0xffff7a00), Colour(0xffffa010), Colour(0xffffdc90)};

// Angles run clockwise from straight up, as screen y grows downwards: 0 gives the point above the
// centre, pi/2 the point to its right, so a lightAngle of -0.6 lies up and to the left.
Point<float> onCircle(Point<float> centre, float radius, float angleFromUp)
{
    return {centre.x + radius * std::sin(angleFromUp), centre.y - radius * std::cos(angleFromUp)};
}

Path circle(Point<float> centre, float radius)
{
    Path p;
    p.addEllipse(centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
    return p;
}

void fillCircle(Graphics& g, Point<float> centre, float radius)
{
    g.fillEllipse(centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
}

void softShadow(Graphics& g, Point<float> centre, float radius, int blur, int drop, float alpha)
{
    juce::DropShadow(juce::Colours::black.withAlpha(alpha), blur, {0, drop})
        .drawForPath(g, circle(centre, radius));
}

// Brushed metal reflects light in lobes around its centre that stay put while the knob turns.
float metalReflection(float angle)
{
    // The sum of three lobes: the strongest facing the light, a narrower pair repeating every half
    // turn, and a weak one opposite the light.
    const auto a = angle - lightAngle;
    return 0.55f * std::pow(0.5f + 0.5f * std::cos(a), 6.0f) +
           0.30f * std::pow(0.5f + 0.5f * std::cos(2.0f * a + 0.4f), 10.0f) +
           0.12f * std::pow(0.5f + 0.5f * std::cos(a - pi), 8.0f);
}

void fillConicMetal(Graphics& g, Point<float> centre, float radius, Colour dark, Colour bright)
{
    // Each wedge spans two steps, one degree, so neighbours overlap by half and no background
    // shows between them; the pie angles use the same clockwise-from-up convention as onCircle, so
    // each wedge's shade lines up with metalReflection.
    constexpr int wedges = 720;
    const auto step = 2.0f * pi / wedges;

    for (int i = 0; i < wedges; ++i)
    {
        const auto angle = i * step;
        Path wedge;
        wedge.addPieSegment(centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius, angle - step,
                            angle + step, 0.0f);
        g.setColour(dark.interpolatedWith(bright, juce::jlimit(0.0f, 1.0f, metalReflection(angle))));
        g.fillPath(wedge);
    }
}

// Fine concentric rings give the cap its machined look.
void addMachiningRings(Graphics& g, Point<float> centre, float radius)
{
    // A fixed seed gives the same rings on every call, so they stay the same from one knob frame
    // to the next.
    juce::Random random(1234);

    // One ring every 0.75 pixels: for the large cap of radius 45 that is about 57 rings, each
    // randomly lighter or darker with alpha 0.025 to 0.055.
    for (auto r = 1.5f; r < radius - 1.0f; r += 0.75f)
    {
        const auto lighter = random.nextBool();
        g.setColour((lighter ? juce::Colours::white : juce::Colours::black)
                        .withAlpha(0.025f + 0.03f * random.nextFloat()));
        g.drawEllipse(centre.x - r, centre.y - r, 2.0f * r, 2.0f * r, 0.6f);
    }
}

// A ring lit on the side facing the light and dark on the other; inset ones are the other way round.
void drawBevel(Graphics& g, Point<float> centre, float radius, float thickness, float strength, bool raised)
{
    const auto lit = onCircle(centre, radius, lightAngle);
    const auto shaded = onCircle(centre, radius, lightAngle + pi);
    const auto light = juce::Colours::white.withAlpha(strength);
    const auto dark = juce::Colours::black.withAlpha(strength * 1.3f);
    g.setGradientFill(juce::ColourGradient(raised ? light : dark, lit, raised ? dark : light, shaded, false));
    // The stroke is centred half its thickness inside radius, so the ring lies wholly within it.
    const auto r = radius - thickness * 0.5f;
    g.drawEllipse(centre.x - r, centre.y - r, 2.0f * r, 2.0f * r, thickness);
}

void drawSkirt(Graphics& g, Point<float> centre, const KnobStyle& style, float knobAngle)
{
    const auto r = style.skirtRadius;
    // The skirt's base is itself lit from lightAngle, light grey on that side to near black
    // opposite.
    g.setGradientFill(juce::ColourGradient(Colour(0xff3c3e43), onCircle(centre, r, lightAngle),
                                           Colour(0xff111214), onCircle(centre, r, lightAngle + pi), false));
    fillCircle(g, centre, r);

    // Grip ridges turn with the knob; each catches the light according to where it faces.
    constexpr int ridges = 40;
    for (int i = 0; i < ridges; ++i)
    {
        // Forty ridges, 9 degrees apart, offset by knobAngle so they turn with the frame; facing
        // runs from 0 away from the light to 1 towards it.
        const auto angle = knobAngle + 2.0f * pi * static_cast<float>(i) / ridges;
        const auto facing = 0.5f + 0.5f * std::cos(angle - lightAngle);
        // Ridges run from 3.5 pixels outside the cap to 1.5 inside the skirt's edge: 48.5 to 60.5
        // for the large knob.
        const auto inner = onCircle(centre, style.capRadius + 3.5f, angle);
        const auto outer = onCircle(centre, r - 1.5f, angle);
        g.setColour(Colour(0xff000000).withAlpha(0.55f));
        g.drawLine({inner, outer}, 2.2f);
        // A thin highlight just clockwise of each dark groove, from alpha 0.05 to 0.27 as facing
        // squared grows.
        g.setColour(juce::Colours::white.withAlpha(0.05f + 0.22f * facing * facing));
        g.drawLine({onCircle(centre, style.capRadius + 3.5f, angle + 0.035f),
                    onCircle(centre, r - 1.5f, angle + 0.028f)},
                   1.0f);
    }

    drawBevel(g, centre, r, 1.6f, 0.35f, true);
    g.setColour(juce::Colours::black.withAlpha(0.8f));
    g.drawEllipse(centre.x - r, centre.y - r, 2.0f * r, 2.0f * r, 0.8f);
}

void drawCap(Graphics& g, Point<float> centre, float radius)
{
    // A dark gap separates the cap from whatever lies under it.
    g.setColour(juce::Colours::black.withAlpha(0.75f));
    // Two pixels wider than the cap; drawKnobFrame's outline for a skirtless knob matches this
    // gap.
    fillCircle(g, centre, radius + 2.0f);

    fillConicMetal(g, centre, radius, Colour(0xff25272b), Colour(0xff9da1a9));
    addMachiningRings(g, centre, radius);

    // A radial gradient transparent up to 0.7 of the radius, then darkening to alpha 0.45 at the
    // rim.
    juce::ColourGradient vignette(juce::Colours::transparentBlack, centre,
                                  juce::Colours::black.withAlpha(0.45f), centre.translated(radius, 0.0f),
                                  true);
    vignette.addColour(0.7, juce::Colours::transparentBlack);
    g.setGradientFill(vignette);
    fillCircle(g, centre, radius);

    drawBevel(g, centre, radius, 2.2f, 0.45f, true);
}

void drawIndicatorDot(Graphics& g, Point<float> centre, const KnobStyle& style, float knobAngle)
{
    const auto dot = onCircle(centre, style.dotDistance, knobAngle);
    const auto radius = style.dotRadius;

    // The dot sits in a shallow recess whose upper edge is in shadow.
    g.setColour(juce::Colours::black.withAlpha(0.6f));
    // The shadow is offset down and right, away from the light, and a pixel wider than the dot.
    fillCircle(g, dot.translated(0.6f, 0.9f), radius + 1.0f);

    juce::ColourGradient face(juce::Colours::white, dot.translated(-0.35f * radius, -0.35f * radius),
                              Colour(0xffd8dce2), dot.translated(radius, radius), true);
    g.setGradientFill(face);
    fillCircle(g, dot, radius);

    g.setColour(juce::Colours::white.withAlpha(0.18f));
    g.drawEllipse(dot.x - radius - 1.0f, dot.y - radius - 1.0f, 2.0f * radius + 2.0f, 2.0f * radius + 2.0f,
                  1.0f);
}

Image drawKnobFrame(const KnobStyle& style, int frame)
{
    const auto size = style.imageSize;
    Image image(Image::ARGB, size, size, true);
    Graphics g(image);

    const Point<float> centre(size * 0.5f, size * 0.5f);
    const auto knobAngle =
        juce::degreesToRadians(firstFrameDegrees + frameStepDegrees * static_cast<float>(frame));
    const auto outline = style.skirtRadius > 0.0f ? style.skirtRadius : style.capRadius + 2.0f;

    // Blur and drop scale with the outline: 62 gives a 12-pixel blur dropped 6 pixels; 55 gives 11
    // and 5.
    softShadow(g, centre, outline, juce::roundToInt(outline * 0.2f), juce::roundToInt(outline * 0.09f), 0.8f);

    if (style.skirtRadius > 0.0f)
        drawSkirt(g, centre, style, knobAngle);

    drawCap(g, centre, style.capRadius);
    drawIndicatorDot(g, centre, style, knobAngle);
    return image;
}

void drawLedLens(Graphics& g, Point<float> centre, float radius, const LedColours* lit)
{
    // A lit lens first gets a coloured glow blurred over 1.6 times its radius, 19 pixels for the
    // push-button's 12; an unlit one is dark red, its centre moved down by 0.3 of the radius.
    if (lit != nullptr)
    {
        juce::DropShadow(lit->glow.withAlpha(0.9f), juce::roundToInt(radius * 1.6f), {})
            .drawForPath(g, circle(centre, radius));
        juce::ColourGradient lens(lit->core, centre, lit->body, centre.translated(radius, 0.0f), true);
        lens.addColour(0.55, lit->body.brighter(0.2f));
        g.setGradientFill(lens);
    }
    else
    {
        juce::ColourGradient lens(Colour(0xff3a0d0b), centre.translated(0.0f, radius * 0.3f),
                                  Colour(0xff120403), centre.translated(radius, 0.0f), true);
        g.setGradientFill(lens);
    }
    fillCircle(g, centre, radius);

    // Inset bevel covering the 1.5 pixels just outside the lens, dark towards the light, making it
    // look sunk into the body.
    drawBevel(g, centre, radius + 1.5f, 1.5f, 0.5f, false);

    // The lens reflects the light source as a small soft spot.
    const auto spot = onCircle(centre, radius * 0.45f, lightAngle);
    juce::ColourGradient reflection(juce::Colours::white.withAlpha(lit != nullptr ? 0.7f : 0.35f), spot,
                                    juce::Colours::transparentWhite, spot.translated(radius * 0.45f, 0.0f),
                                    true);
    g.setGradientFill(reflection);
    fillCircle(g, spot, radius * 0.45f);
}

Image drawPushButton(const LedColours* lit)
{
    // From the edge inwards: the 47-pixel metal bezel, a black gap from 40.5, the body of 38.5 and
    // the LED lens of 12.
    constexpr int size = 108;
    Image image(Image::ARGB, size, size, true);
    Graphics g(image);
    const Point<float> centre(size * 0.5f, size * 0.5f);

    softShadow(g, centre, 46.0f, 8, 4, 0.8f);

    // Metal bezel around the button.
    fillConicMetal(g, centre, 47.0f, Colour(0xff3a3d42), Colour(0xffa2a6ae));
    drawBevel(g, centre, 47.0f, 1.5f, 0.5f, true);
    g.setColour(juce::Colours::black.withAlpha(0.85f));
    fillCircle(g, centre, 40.5f);

    // The button body is slightly domed, lighter towards the light.
    const auto bodyRadius = 38.5f;
    // Radial gradient centred 0.6 of the body radius towards the light and reaching past the rim
    // on the far side, so the lit side stays lightest.
    juce::ColourGradient body(Colour(0xff3b3d42), onCircle(centre, bodyRadius * 0.6f, lightAngle),
                              Colour(0xff101113), onCircle(centre, bodyRadius * 1.1f, lightAngle + pi), true);
    g.setGradientFill(body);
    fillCircle(g, centre, bodyRadius);
    addMachiningRings(g, centre, bodyRadius);
    drawBevel(g, centre, bodyRadius, 1.8f, 0.35f, true);

    drawLedLens(g, centre, 12.0f, lit);
    return image;
}

Path segmentBar()
{
    Path bar;
    // A 10 x 24 bar with 6 pixels on every side of the 22 x 36 image for its glow; a corner radius
    // of half the width rounds both ends fully.
    bar.addRoundedRectangle(6.0f, 6.0f, 10.0f, 24.0f, 5.0f);
    return bar;
}

Image drawRingSegment(const LedColours* lit)
{
    Image image(Image::ARGB, 22, 36, true);
    Graphics g(image);
    const auto bar = segmentBar();
    const auto bounds = bar.getBounds();

    // Lit: a 7-pixel glow, a horizontal gradient from core at the centre to body at the right
    // edge, and an inner strip of core colour, the bounds reduced to 4 x 17.
    if (lit != nullptr)
    {
        juce::DropShadow(lit->glow.withAlpha(0.85f), 7, {}).drawForPath(g, bar);
        juce::ColourGradient fill(lit->core, bounds.getCentre(), lit->body,
                                  {bounds.getRight(), bounds.getCentreY()}, false);
        fill.addColour(0.5, lit->core.interpolatedWith(lit->body, 0.5f));
        g.setGradientFill(fill);
        g.fillPath(bar);
        g.setColour(lit->core.withAlpha(0.55f));
        g.fillRoundedRectangle(bounds.reduced(3.0f, 3.5f), 2.0f);
    }
    else
    {
        g.setGradientFill(juce::ColourGradient(Colour(0xff2a2b2e), bounds.getTopLeft(), Colour(0xff0c0c0d),
                                               bounds.getBottomRight(), false));
        g.fillPath(bar);
    }

    g.setColour(juce::Colours::black.withAlpha(0.7f));
    g.strokePath(bar, juce::PathStrokeType(0.8f));
    return image;
}

// The editor's status lamps: a round lens in a dark bezel, 48 x 48. The lens colour at the centre pixel is
// the colour given; it darkens towards the rim, and a lit lamp glows around its bezel.
struct LampStyle
{
    // Name of the PNG file to write, without the extension, which main adds.
    const char* fileName;
    Colour centre;
    // A glowing lamp gets a coloured halo, a rim darkened by 0.6 instead of 0.3 and a stronger
    // reflection; an unlit one gets a plain drop shadow.
    bool glows;
};

const LampStyle lampStyles[] = {
    {"lamp_on_green", Colour(118, 251, 62), true},   {"lamp_on_red", Colour(252, 78, 70), true},
    {"lamp_on_amber", Colour(251, 183, 66), true},   {"lamp_on_blue", Colour(62, 167, 251), true},
    {"lamp_on_cyan", Colour(62, 243, 251), true},    {"lamp_on_purple", Colour(177, 62, 251), true},
    {"lamp_on_magenta", Colour(246, 62, 251), true}, {"lamp_on_lightblue", Colour(62, 210, 251), true},
    {"lamp_dim_amber", Colour(246, 162, 58), false}, {"lamp_dim_teal", Colour(32, 174, 210), false},
    {"lamp_off_green", Colour(7, 14, 4), false},     {"lamp_off_red", Colour(14, 4, 4), false},
    {"lamp_off_amber", Colour(14, 10, 4), false},    {"lamp_off_teal", Colour(4, 13, 14), false},
    {"lamp_dark", Colour(6, 6, 6), false},
};

Image drawLamp(const LampStyle& style)
{
    constexpr int size = 48;
    Image image(Image::ARGB, size, size, true);
    Graphics g(image);
    const Point<float> centre(size * 0.5f, size * 0.5f);
    constexpr float lensRadius = 13.0f;

    if (style.glows)
        juce::DropShadow(style.centre.withAlpha(0.8f), 14, {})
            .drawForPath(g, circle(centre, lensRadius + 2.0f));
    else
        softShadow(g, centre, lensRadius + 3.0f, 4, 2, 0.7f);

    g.setColour(Colour(0xff0a0a0b));
    fillCircle(g, centre, lensRadius + 3.0f);
    drawBevel(g, centre, lensRadius + 3.0f, 1.5f, 0.45f, true);

    juce::ColourGradient lens(style.centre, centre, style.centre.darker(style.glows ? 0.6f : 0.3f),
                              centre.translated(lensRadius, 0.0f), true);
    // A stop with the centre colour at 0.45 keeps the inner 45 percent of the radius flat before
    // it darkens towards the rim.
    lens.addColour(0.45, style.centre);
    g.setGradientFill(lens);
    fillCircle(g, centre, lensRadius);

    // The reflection sits towards the light, off the centre pixel, so the centre keeps the lens colour.
    const auto spot = onCircle(centre, lensRadius * 0.55f, lightAngle);
    // With a 13-pixel lens the spot's centre is 7.15 pixels from the lamp centre and its radius
    // 4.55, so it ends about 2.6 pixels short of the centre pixel.
    juce::ColourGradient reflection(juce::Colours::white.withAlpha(style.glows ? 0.6f : 0.25f), spot,
                                    juce::Colours::transparentWhite,
                                    spot.translated(lensRadius * 0.35f, 0.0f), true);
    g.setGradientFill(reflection);
    fillCircle(g, spot, lensRadius * 0.35f);
    return image;
}

// The logo button's title: the product name in thin white capitals on a transparent 452 x 80 image.
Image drawTitle(const juce::File& thinFontFile)
{
    Image image(Image::ARGB, 452, 80, true);
    Graphics g(image);
    juce::MemoryBlock fontData;
    // On an unreadable font the empty Image returned makes writePng fail, so main exits with 1.
    if (!thinFontFile.loadFileAsData(fontData))
    {
        std::cerr << "cannot read " << thinFontFile.getFullPathName() << "\n";
        return {};
    }
    auto typeface = juce::Typeface::createSystemTypefaceFor(fontData.getData(), fontData.getSize());
    juce::Font font(typeface);
    font.setHeight(66.0f);
    font.setExtraKerningFactor(0.12f);
    g.setFont(font);
    g.setColour(juce::Colours::white);
    g.drawText("MARLQUENT", juce::Rectangle<int>(0, 0, 452, 80), juce::Justification::centred, false);
    return image;
}

bool writePng(const Image& image, const juce::File& file)
{
    // An invalid image, such as drawTitle's on failure, is refused here without a message of its
    // own.
    if (!image.isValid())
        return false;
    // Deleting first matters because a FileOutputStream on an existing file writes from its end,
    // which would append to the old PNG.
    file.deleteFile();
    juce::FileOutputStream out(file);
    if (!out.openedOk() || !juce::PNGImageFormat().writeImageToStream(image, out))
    {
        std::cerr << "cannot write " << file.getFullPathName() << "\n";
        return false;
    }
    return true;
}
} // namespace

int main(int argc, char* argv[])
{
    // Exit codes: 2 for wrong usage, 1 when any file fails, 0 when all are written.
    if (argc != 2)
    {
        std::cerr << "usage: MarlquentImageGenerator <output folder>\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    // A relative argument is taken from the current directory; createDirectory leaves an existing
    // folder in place.
    const juce::File folder(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    folder.createDirectory();

    // The title is always attempted; from then on ok short-circuits each && so nothing further is
    // written after the first failure.
    bool ok = writePng(drawTitle(juce::File(MARLQUENT_TITLE_FONT)), folder.getChildFile("title.png"));
    for (const auto& style : lampStyles)
        ok = ok && writePng(drawLamp(style), folder.getChildFile(juce::String(style.fileName) + ".png"));

    ok = ok && writePng(drawPushButton(&blueLed), folder.getChildFile("toggle_on.png")) &&
         writePng(drawPushButton(nullptr), folder.getChildFile("toggle_off.png")) &&
         writePng(drawPushButton(&amberLed), folder.getChildFile("toggle_on_amber.png")) &&
         writePng(drawRingSegment(&blueLed), folder.getChildFile("led_on.png")) &&
         writePng(drawRingSegment(&cyanLed), folder.getChildFile("led_on_negative.png")) &&
         writePng(drawRingSegment(nullptr), folder.getChildFile("led_off.png")) &&
         writePng(drawRingSegment(&amberLed), folder.getChildFile("led_on_amber.png"));

    for (int frame = 0; ok && frame < knobFrameCount; ++frame)
    {
        // Two-digit numbers, so frame 7 is written as knob_large_07.png, and the names sort in
        // frame order from 00 to 54.
        const auto number = juce::String(frame).paddedLeft('0', 2);
        ok =
            writePng(drawKnobFrame(largeKnob, frame), folder.getChildFile("knob_large_" + number + ".png")) &&
            writePng(drawKnobFrame(smallKnob, frame), folder.getChildFile("knob_small_" + number + ".png"));
    }

    return ok ? 0 : 1;
}
