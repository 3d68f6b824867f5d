// Advanced panels made and deleted again and again, as every opening of the editor does. The filter type list
// draws with a look-and-feel of its own, which the panel owns: LeakSanitizer's report at the end of the
// process fails the run if one of them, or any child, outlives its panel.

#include "editor/AdvPanel1.h"

#include <gtest/gtest.h>

TEST(AdvancedPanelLifetime, ManyPanelsComeAndGoWithoutLeavingALookAndFeelBehind)
{
    MarlquentAudioProcessor processor;
    for (int i = 0; i < 20; ++i)
    {
        AdvancedPanel1 panel(processor);
        auto& filterLookAndFeel = panel.filterTypeCombo->getLookAndFeel();
        EXPECT_NE(&filterLookAndFeel, &panel.getLookAndFeel()) << "the filter type list has its own";
        EXPECT_NE(dynamic_cast<ForcePopupsInParentWindow*>(&filterLookAndFeel), nullptr);
    }
}
