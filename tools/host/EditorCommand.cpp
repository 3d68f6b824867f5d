// The host side of "editor": a top-level window holding the hosted editor, presses through the plug-in's
// exported click function, and a capture of the window's pixels as the X server shows them (the editor is a
// native child window of the plug-in's own, so only the server has its pixels).

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "tools/host/EditorCommand.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <dlfcn.h>

namespace
{
using ClickFunction = int (*)(const char*);

// Without a window manager some window properties are refused; Xlib's default handler would end the process
// for that, so note each refusal and go on, as a JUCE application does.
int noteXError(::Display*, XErrorEvent* event)
{
    std::fprintf(stderr, "X error %d (request %d) ignored\n", event->error_code, event->request_code);
    return 0;
}

void runMessageLoop(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// The bundle's binary is already loaded by the plug-in format; RTLD_NOLOAD only looks it up.
ClickFunction findClickFunction(const juce::File& bundle)
{
    for (const auto& binary : bundle.findChildFiles(juce::File::findFiles, true, "*.so"))
        if (auto* handle = dlopen(binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD))
        {
            auto* function = reinterpret_cast<ClickFunction>(dlsym(handle, "marlquentClickEditorButton"));
            dlclose(handle);
            if (function != nullptr)
                return function;
        }
    return nullptr;
}

// JUCE 7.0.5's LV2 host embeds the plug-in's window through a window of its own that it leaves at 1 x 1
// pixels, which clips the plug-in away. Grow every such window to the size of the window it holds.
void growClippingWindows(::Display* display, ::Window window)
{
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0)
        return;

    XWindowAttributes outer{};
    XGetWindowAttributes(display, window, &outer);
    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes inner{};
        XGetWindowAttributes(display, children[i], &inner);
        if (count == 1 && inner.width > 10 && inner.height > 10 &&
            (outer.width < inner.width || outer.height < inner.height))
            XResizeWindow(display, window, static_cast<unsigned int>(inner.width),
                          static_cast<unsigned int>(inner.height));
        growClippingWindows(display, children[i]);
    }
    if (children != nullptr)
        XFree(children);
}

juce::Image captureWindow(juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return {};
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    auto* x11 = juce::X11Symbols::getInstance();
    x11->xSync(display, False);

    const auto width = window.getWidth();
    const auto height = window.getHeight();
    auto* pixels = x11->xGetImage(display, reinterpret_cast<::Window>(peer->getNativeHandle()), 0, 0,
                                  static_cast<unsigned int>(width), static_cast<unsigned int>(height),
                                  AllPlanes, ZPixmap);
    if (pixels == nullptr)
        return {};

    juce::Image image(juce::Image::RGB, width, height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto pixel = pixels->f.get_pixel(pixels, x, y);
            image.setPixelAt(x, y,
                             juce::Colour(static_cast<juce::uint8>((pixel >> 16) & 0xff),
                                          static_cast<juce::uint8>((pixel >> 8) & 0xff),
                                          static_cast<juce::uint8>(pixel & 0xff)));
        }
    pixels->f.destroy_image(pixels);
    return image;
}

bool writePng(const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out(file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream(image, out);
}

bool pressButtons(const juce::File& bundle, const std::vector<juce::String>& clicks)
{
    if (clicks.empty())
        return true;
    const auto click = findClickFunction(bundle);
    if (click == nullptr)
    {
        std::fprintf(stderr, "marlquent-host: the plug-in in %s offers no button clicks\n",
                     bundle.getFullPathName().toRawUTF8());
        return false;
    }
    for (const auto& text : clicks)
    {
        const int clicked = click(text.toRawUTF8());
        std::printf("click %s: %d button(s)\n", text.toRawUTF8(), clicked);
        if (clicked < 1)
        {
            std::fprintf(stderr, "marlquent-host: no button \"%s\" in the editor\n", text.toRawUTF8());
            return false;
        }
        runMessageLoop(300);
    }
    return true;
}
} // namespace

int runEditorCommand(juce::AudioPluginInstance& plugin, const juce::File& bundle,
                     const std::vector<juce::String>& clicks, const juce::File& picture)
{
    juce::XWindowSystem::getInstance();
    juce::X11Symbols::getInstance()->xSetErrorHandler(noteXError);

    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin.createEditorIfNeeded());
    if (editor == nullptr)
    {
        std::fprintf(stderr, "marlquent-host: the plug-in made no editor\n");
        return 1;
    }

    juce::Component window;
    window.setOpaque(true);
    window.addAndMakeVisible(*editor);
    window.setBounds(40, 40, editor->getWidth(), editor->getHeight());
    window.addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
    window.setVisible(true);
    runMessageLoop(800); // the plug-in maps and paints its own window
    if (auto* peer = window.getPeer())
    {
        growClippingWindows(juce::XWindowSystem::getInstance()->getDisplay(),
                            reinterpret_cast<::Window>(peer->getNativeHandle()));
        runMessageLoop(300);
    }
    std::printf("editor %d x %d\n", editor->getWidth(), editor->getHeight());

    int result = pressButtons(bundle, clicks) ? 0 : 1;
    if (result == 0 && picture != juce::File())
    {
        const auto image = captureWindow(window);
        if (image.isValid() && writePng(image, picture))
            std::printf("picture %s\n", picture.getFullPathName().toRawUTF8());
        else
        {
            std::fprintf(stderr, "marlquent-host: cannot capture the editor into %s\n",
                         picture.getFullPathName().toRawUTF8());
            result = 1;
        }
    }

    window.removeChildComponent(editor.get());
    window.removeFromDesktop();
    plugin.editorBeingDeleted(editor.get());
    deleteEditorAfterQueuedMessages(editor);
    runMessageLoop(100);
    return result;
}

void deleteEditorAfterQueuedMessages(std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    bool deleted = false;
    juce::MessageManager::callAsync(
        [&]
        {
            editor.reset();
            deleted = true;
        });
    while (!deleted)
        runMessageLoop(5);
}
