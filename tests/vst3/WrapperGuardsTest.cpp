// The patched VST3 wrapper opens every entry point of the controller and the component that the host can
// call, and that may change what the plug-in holds or lead to a call back into the host, with the host-call
// guard: without it the plug-in could call the host's component handler from inside that call. After a
// framework upgrade a new entry point fails this test until it is guarded or shown to be a plain question.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Entry points that answer a question from what is held, or refuse: they neither change the plug-in nor
// reach the host. (The run-loop timer's onTimer asks the guard itself before it calls the host.)
const std::set<std::string> unguarded{"queryInterface",
                                      "getMidiControllerAssignment",
                                      "getUnitCount",
                                      "getUnitInfo",
                                      "getProgramListCount",
                                      "getProgramListInfo",
                                      "getProgramName",
                                      "getProgramInfo",
                                      "hasProgramPitchNames",
                                      "getProgramPitchName",
                                      "getSelectedUnit",
                                      "selectUnit",
                                      "setUnitProgramData",
                                      "getUnitByBus",
                                      "isPlatformTypeSupported",
                                      "getSize",
                                      "canResize",
                                      "checkSizeConstraint",
                                      "getControllerClassId",
                                      "disconnect",
                                      "setIoMode",
                                      "getRoutingInfo",
                                      "getBusCount",
                                      "getBusInfo",
                                      "getBusArrangement",
                                      "canProcessSampleSize",
                                      "getLatencySamples",
                                      "getTailSamples",
                                      "getProcessContextRequirements",
                                      "onTimer",
                                      "isViewEmbeddingSupported",
                                      "setViewIsEmbedded",
                                      "getFactory",
                                      "bindToDocumentController",
                                      "bindToDocumentControllerWithRoles",
                                      "createPlaybackRenderer",
                                      "createEditorRenderer",
                                      "createEditorView"};

std::string patchedWrapper()
{
    std::ifstream file(MARLQUENT_TEST_BUILD_DIR
                       "/patched-juce/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The text from the controller's class to the factory's: the controller, its editor view and the component.
std::string entryPointClasses(const std::string& wrapper)
{
    const auto from = wrapper.find("class JuceVST3EditController ");
    const auto to = wrapper.find("struct JucePluginFactory ", from);
    return from == std::string::npos || to == std::string::npos ? std::string()
                                                                : wrapper.substr(from, to - from);
}

// The position after the parameter list that opens at `open`.
size_t afterParameters(const std::string& text, size_t open)
{
    int depth = 0;
    for (auto i = open; i < text.size(); ++i)
    {
        if (text[i] == '(')
            ++depth;
        else if (text[i] == ')' && --depth == 0)
            return i + 1;
    }
    return text.size();
}

// The body's first statement, comments and blank space left out.
std::string firstStatement(const std::string& text, size_t brace)
{
    std::string body = text.substr(brace + 1, 400);
    body = std::regex_replace(body, std::regex("//[^\n]*"), "");
    body = std::regex_replace(body, std::regex("\\s+"), " ");
    const auto start = body.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : body.substr(start, body.find(';', start) - start + 1);
}

struct EntryPoint
{
    std::string name, opening;
};

std::vector<EntryPoint> definedEntryPoints(const std::string& text)
{
    std::vector<EntryPoint> found;
    const std::regex entryPoint("PLUGIN_API\\s+(\\w+)\\s*\\(");
    for (std::sregex_iterator match(text.begin(), text.end(), entryPoint), end; match != end; ++match)
    {
        const auto open = static_cast<size_t>(match->position(0) + match->length(0) - 1);
        const auto after = afterParameters(text, open);
        const auto brace = text.find_first_of("{;", after);
        if (brace != std::string::npos && text[brace] == '{')
            found.push_back({(*match)[1].str(), firstStatement(text, brace)});
    }
    return found;
}

bool opensWithGuard(const std::string& opening)
{
    static const std::regex guard(
        "const HostCall call \\{ HostCall::Kind::(controller|component|process) \\};");
    return std::regex_match(opening, guard);
}

TEST(WrapperGuards, EveryEntryPointThatMayReachTheHostOpensWithTheGuard)
{
    const auto text = entryPointClasses(patchedWrapper());
    ASSERT_FALSE(text.empty()) << "the patched wrapper or its controller and component classes are missing";
    const auto entryPoints = definedEntryPoints(text);
    // The controller, its view and the component: a parse that finds few has lost its way.
    ASSERT_GT(entryPoints.size(), 40u);
    int guarded = 0;
    for (const auto& entry : entryPoints)
    {
        if (unguarded.count(entry.name) != 0)
            continue;
        EXPECT_TRUE(opensWithGuard(entry.opening))
            << entry.name << " opens with \"" << entry.opening << "\", not with the host-call guard";
        guarded += opensWithGuard(entry.opening) ? 1 : 0;
    }
    EXPECT_GT(guarded, 20);
}
} // namespace
