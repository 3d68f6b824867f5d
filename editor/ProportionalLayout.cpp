/*
 * Scales the fonts of a panel's direct child labels from a table of base heights. The table is
 * recorded once by labelFontHeightsOf at the design size and passed to scaleLabelFonts on each
 * resize.
 */
#include "editor/ProportionalLayout.h"

namespace marlquent
{
void scaleLabelFonts(juce::Component& panel, const std::map<juce::Label*, float>& baseFontHeights,
                     float designWidth, float designHeight)
{
    const auto width = static_cast<float>(panel.getWidth());
    const auto height = static_cast<float>(panel.getHeight());
    const bool shrunk = width < designWidth || height < designHeight;
    // The smaller ratio wins: 350 of 700 wide and 300 of 300 high gives 0.5, so a base of 14
    // becomes 7.5.
    const auto scale = juce::jmin(width / designWidth, height / designHeight);

    for (auto* child : panel.getChildren())
    {
        auto* label = dynamic_cast<juce::Label*>(child);
        if (label == nullptr)
            continue;
        const auto base = baseFontHeights.find(label);
        if (shrunk)
        {
            // A label missing from the table scales from its current font height.
            const auto baseHeight =
                base != baseFontHeights.end() ? base->second : label->getFont().getHeight();
            label->setFont(labelFont(baseHeight * scale + 0.5f));
        }
        else if (base != baseFontHeights.end())
            label->setFont(labelFont(base->second));
    }
}

std::map<juce::Label*, float> labelFontHeightsOf(juce::Component& panel)
{
    std::map<juce::Label*, float> heights;
    for (auto* child : panel.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            heights[label] = label->getFont().getHeight();
    return heights;
}
} // namespace marlquent
