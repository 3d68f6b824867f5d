// The editor in real hosts: the host tool opens it in a window on a virtual display of its own, captures it
// and unloads the plug-in; the standalone application shows its window and quits on request.

#include "HostRun.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

using namespace marlquent::test;

namespace
{
// Each run gets its own display, so windows of tests running in parallel never cover each other. The search
// for a free display starts at a number of this process's own, so that tests started together do not race
// for the same one.
std::string onVirtualDisplay(const std::string& command)
{
    const auto firstDisplay = std::to_string(100 + getpid() % 800);
    return "xvfb-run -a -n " + firstDisplay + " -s '-screen 0 1280x1024x24' sh -c " + quoted(command);
}

struct Picture
{
    unsigned width = 0, height = 0;
    std::vector<unsigned char> rgba;

    unsigned pixel(unsigned x, unsigned y) const
    {
        const auto* p = &rgba[4 * (y * width + x)];
        return (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2];
    }
};

Picture readPng(const std::string& path)
{
    Picture picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0)
        return picture;
    image.format = PNG_FORMAT_RGBA;
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr) != 0)
    {
        picture.width = image.width;
        picture.height = image.height;
    }
    return picture;
}

struct Format
{
    const char* name;
    std::string bundle;
};

void PrintTo(const Format& format, std::ostream* out) { *out << format.name; }

class EditorInHost : public testing::TestWithParam<Format>
{
};
} // namespace

TEST_P(EditorInHost, OpensCapturesAndClosesTheEditor)
{
    const std::string picturePath = "/tmp/marlquent-editor-" + std::string(GetParam().name) + ".png";
    std::remove(picturePath.c_str());

    const auto run = runCommand(onVirtualDisplay(hostTool() + " editor " + quoted(GetParam().bundle) +
                                                 " --out " + quoted(picturePath)));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(contains(run.output, "editor 800 x 600\n")) << run.output;
    EXPECT_TRUE(contains(run.output, "picture " + picturePath)) << run.output;

    // What the server shows in the window is the plug-in's own drawing: banner, background, title.
    const auto picture = readPng(picturePath);
    ASSERT_EQ(picture.width, 800u);
    ASSERT_EQ(picture.height, 600u);
    EXPECT_EQ(picture.pixel(5, 5), 0x7d6432u);
    EXPECT_EQ(picture.pixel(20, 300), 0x2c2c30u);
    int titlePixels = 0;
    for (unsigned y = 19; y < 58; ++y)
        for (unsigned x = 30; x < 269; ++x)
            titlePixels += (picture.pixel(x, y) & 0xc0c0c0u) == 0xc0c0c0u ? 1 : 0; // light grey to white
    EXPECT_GT(titlePixels, 20);
}

TEST_P(EditorInHost, ClicksButtonsByTextAndRefusesUnknownOnes)
{
    // The logo opens the maker's page: a stand-in opener first on PATH keeps a browser from starting.
    const std::string openerFolder = "/tmp/marlquent-editor-in-host-opener";
    ASSERT_EQ(runCommand("mkdir -p " + quoted(openerFolder) + " && printf '#!/bin/sh\\nexit 0\\n' > " +
                         quoted(openerFolder + "/xdg-open") + " && chmod +x " +
                         quoted(openerFolder + "/xdg-open"))
                  .exitCode,
              0);
    const auto run = runCommand("PATH=" + quoted(openerFolder) + ":\"$PATH\" " +
                                onVirtualDisplay(hostTool() + " editor " + quoted(GetParam().bundle) +
                                                 " --click W --click MarlquentBtn"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(contains(run.output, "click W: 1 button(s)")) << run.output;
    EXPECT_TRUE(contains(run.output, "click MarlquentBtn: 1 button(s)")) << run.output;

    const auto unknown =
        runCommand(onVirtualDisplay(hostTool() + " editor " + quoted(GetParam().bundle) + " --click NOPE"));
    EXPECT_EQ(unknown.exitCode, 1) << unknown.output;
    EXPECT_TRUE(contains(unknown.output, "no button \"NOPE\" in the editor")) << unknown.output;
}

// ADVANCED shows the advanced panel over the main view, which the half-transparent overlay dims.
TEST_P(EditorInHost, AdvancedButtonShowsTheAdvancedPanel)
{
    const std::string picturePath = "/tmp/marlquent-advanced-" + std::string(GetParam().name) + ".png";
    std::remove(picturePath.c_str());

    const auto run = runCommand(onVirtualDisplay(hostTool() + " editor " + quoted(GetParam().bundle) +
                                                 " --click ADVANCED --out " + quoted(picturePath)));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(contains(run.output, "click ADVANCED: 1 button(s)")) << run.output;

    const auto picture = readPng(picturePath);
    ASSERT_EQ(picture.width, 800u);
    ASSERT_EQ(picture.height, 600u);
    EXPECT_EQ(picture.pixel(5, 5), 0x7d6432u) << "the banner stays uncovered";
    EXPECT_NE(picture.pixel(20, 590), 0x2c2c30u) << "the overlay dims the main view";
    EXPECT_EQ(picture.pixel(45 + 20, 70 + 240), 0x2c2c30u) << "the panel lies above the overlay";
    int lightPixels = 0; // the text "MIDI GATE OPEN" in the panel's top-left corner
    for (unsigned y = 70 + 28; y < 70 + 48; ++y)
        for (unsigned x = 45 + 8; x < 45 + 112; ++x)
            lightPixels += (picture.pixel(x, y) & 0xc0c0c0u) == 0xc0c0c0u ? 1 : 0;
    EXPECT_GT(lightPixels, 20);
}

INSTANTIATE_TEST_SUITE_P(Formats, EditorInHost,
                         testing::Values(Format{"VST3", MARLQUENT_VST3_BUNDLE},
                                         Format{"LV2", MARLQUENT_LV2_BUNDLE}),
                         [](const auto& info) { return std::string(info.param.name); });

// SIGINT is the framework's request to quit: the application closes its window and ends normally.
TEST(StandaloneApp, ShowsItsWindowAndQuitsOnRequest)
{
    const std::string home = "/tmp/marlquent-standalone-test-home";
    const std::string script =
        "mkdir -p " + quoted(home) + " && HOME=" + quoted(home) +
        " XDG_CONFIG_HOME=" + quoted(home + "/.config") + " " + quoted(MARLQUENT_STANDALONE) +
        " & app=$!; shown=no;"
        " for i in $(seq 150); do"
        "   if xwininfo -root -tree | grep -q '\"Marlquent\"'; then shown=yes; break; fi; sleep 0.1;"
        " done;"
        " echo \"window shown: $shown\"; kill -INT $app; wait $app; echo \"exit code: $?\"";
    const auto run = runCommand(onVirtualDisplay(script));
    EXPECT_TRUE(contains(run.output, "window shown: yes")) << run.output;
    EXPECT_TRUE(contains(run.output, "exit code: 0")) << run.output;
}
