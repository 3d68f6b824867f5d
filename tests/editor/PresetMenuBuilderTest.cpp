/*
 * Checks fillPresetsList, which rebuilds a combo box menu from a set of preset names. The commands
 * come first, then a separator, then the presets with ids from 6 in the set's sorted order, split
 * at colons into group sub-menus. Each case compares the menu's one-line outline, the selected id
 * and the shown text. proposedCopyName and itemTextForId are then checked against a filled list.
 */
#include "editor/PresetMenuBuilder.h"
#include "PresetMenuTestSupport.h"

#include <gtest/gtest.h>

using namespace marlquent::presets;
using marlquent::test::menuOutline;

namespace
{
// currentIndex is a position in names, with -1 for none; modified marks the current preset as
// changed.
struct ListCase
{
    const char* what;
    std::set<juce::String> names;
    int currentIndex;
    bool modified;
    const char* outline;
    int selectedId;
    const char* shownText;
};

// "Save preset" appears only for a modified current preset, and "Remove preset" only when one is
// current. A modified current preset is shown between stars. An empty name takes id 6 but adds no
// item, which is why bass becomes 7.
const ListCase listCases[] = {
    {"no presets", {}, -1, false, "Add preset=1 Save as Default=3 ---", 0, ""},
    {"current preset",
     {"bass", "kick"},
     1,
     false,
     "Add preset=1 Save as Default=3 Remove preset=4 --- bass=6 kick=7",
     7,
     "kick"},
    {"modified preset",
     {"bass", "kick"},
     0,
     true,
     "Add preset=1 Save preset=2 Save as Default=3 Remove preset=4 --- * bass *=6 kick=7",
     6,
     "* bass *"},
    {"modified but none current", {"bass"}, -1, true, "Add preset=1 Save as Default=3 --- bass=6", 0, ""},
    {"one level of groups",
     {"drums:kick", "drums:snare", "pads"},
     -1,
     false,
     "Add preset=1 Save as Default=3 --- drums{kick=6 snare=7} pads=8",
     0,
     ""},
    {"several levels",
     {"drums:toms:floor", "drums:toms:high", "drums:kick"},
     -1,
     false,
     "Add preset=1 Save as Default=3 --- drums{kick=6 toms{floor=7 high=8}}",
     0,
     ""},
    {"a group name matches a deeper sub-menu",
     {"a:b:x", "b:y"},
     -1,
     false,
     "Add preset=1 Save as Default=3 --- a{b{x=6 y=7}}",
     0,
     ""},
    {"a plain preset named like a group",
     {"drums", "drums:kick", "drums:snare"},
     -1,
     false,
     "Add preset=1 Save as Default=3 --- drums=6 drums{kick=7} drums{snare=8}",
     0,
     ""},
    {"a group named like a command",
     {"Add preset:x"},
     -1,
     false,
     "Add preset=1 Save as Default=3 --- Add preset{x=6}",
     0,
     ""},
    {"spaces around the colon stay",
     {"drums : kick"},
     -1,
     false,
     "Add preset=1 Save as Default=3 --- drums { kick=6}",
     0,
     ""},
    {"modified grouped preset keeps later colons",
     {"a:b:c"},
     0,
     true,
     "Add preset=1 Save preset=2 Save as Default=3 Remove preset=4 --- a{b{* b:c *=6}}",
     6,
     "* b:c *"},
    {"grouped current preset",
     {"drums:kick", "drums:snare"},
     1,
     false,
     "Add preset=1 Save as Default=3 Remove preset=4 --- drums{kick=6 snare=7}",
     7,
     "snare"},
    {"name ending in a colon", {"drums:"}, -1, false, "Add preset=1 Save as Default=3 --- drums{=6}", 0, ""},
    {"name beginning with a colon",
     {":kick"},
     -1,
     false,
     "Add preset=1 Save as Default=3 --- {kick=6}",
     0,
     ""},
    {"an empty name adds no item",
     {"", "bass"},
     0,
     false,
     "Add preset=1 Save as Default=3 Remove preset=4 --- bass=7",
     0,
     ""},
};
} // namespace

TEST(PresetMenuBuilder, ListsCommandsAndGroupedPresets)
{
    juce::LookAndFeel_V4 menuLook;
    juce::ComboBox list;
    // The placeholder set here is not what getText returns: with nothing selected it returns "".
    list.setTextWhenNothingSelected("Presets");

    // One combo box serves every case, so each fill must replace everything the previous case
    // left.
    for (const auto& c : listCases)
    {
        SCOPED_TRACE(c.what);
        fillPresetsList(list, c.names, c.currentIndex, c.modified, &menuLook);
        EXPECT_EQ(menuOutline(*list.getRootMenu()), c.outline);
        EXPECT_EQ(list.getSelectedId(), c.selectedId);
        EXPECT_EQ(list.getText(), c.shownText);
    }
}

TEST(PresetMenuBuilder, GroupsAreEnabledUntickedSubMenus)
{
    juce::LookAndFeel_V4 menuLook;
    juce::ComboBox list;
    fillPresetsList(list, {"drums:toms:floor", "pads"}, -1, false, &menuLook);

    int subMenus = 0;
    // The true argument makes the iterator walk into sub-menus as well, so both drums and its
    // nested toms are counted, giving 2.
    for (juce::PopupMenu::MenuItemIterator items(*list.getRootMenu(), true); items.next();)
        if (auto* subMenu = items.getItem().subMenu.get())
        {
            ++subMenus;
            EXPECT_GT(subMenu->getNumItems(), 0);
            EXPECT_TRUE(items.getItem().isEnabled);
            EXPECT_FALSE(items.getItem().isTicked);
        }
    EXPECT_EQ(subMenus, 2);
}

TEST(PresetMenuBuilder, RebuildReplacesTheWholeList)
{
    juce::ComboBox list;
    // The first fill leaves a group, a modified current preset and a Save item; the second must
    // leave none of them.
    fillPresetsList(list, {"a:x", "b"}, 1, true, nullptr);
    fillPresetsList(list, {"c"}, -1, false, nullptr);
    EXPECT_EQ(menuOutline(*list.getRootMenu()), "Add preset=1 Save as Default=3 --- c=6");
    EXPECT_EQ(list.getSelectedId(), 0);
}

TEST(PresetMenuBuilder, CopyNameIsTheListTextWithAPlus)
{
    juce::ComboBox list;
    fillPresetsList(list, {"drums:kick", "pads"}, 0, false, nullptr);
    // The copy name is the current item's shown text plus "+", so the group prefix is dropped.
    // Index -1 gives an empty name.
    EXPECT_EQ(proposedCopyName(list, 0), "kick+");
    EXPECT_EQ(proposedCopyName(list, -1), "");

    fillPresetsList(list, {"drums:kick", "pads"}, 0, true, nullptr);
    EXPECT_EQ(proposedCopyName(list, 0), "* kick *+");
    // kick is 6 and pads is 7, and an id not in the list gives "".
    EXPECT_EQ(itemTextForId(list, 7), "pads");
    EXPECT_EQ(itemTextForId(list, 99), "");
}
