# Images and the font compiled into the plug-in, and the tool that draws the images.

set(MARLQUENT_ROBOTO_MEDIUM "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Medium.ttf")
if(NOT EXISTS "${MARLQUENT_ROBOTO_MEDIUM}")
    message(FATAL_ERROR "Roboto Medium not found at ${MARLQUENT_ROBOTO_MEDIUM}: "
                        "install the Debian package fonts-roboto-unhinted (apt-get install fonts-roboto-unhinted)")
endif()

set(MARLQUENT_ROBOTO_THIN "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Thin.ttf")

set(MARLQUENT_IMAGE_DIR "${CMAKE_CURRENT_LIST_DIR}/../resources/images")
file(GLOB MARLQUENT_IMAGES CONFIGURE_DEPENDS "${MARLQUENT_IMAGE_DIR}/*.png")

juce_add_binary_data(MarlquentBinaryData
    HEADER_NAME BinaryData.h
    NAMESPACE BinaryData
    SOURCES ${MARLQUENT_IMAGES} "${MARLQUENT_ROBOTO_MEDIUM}")
set_target_properties(MarlquentBinaryData PROPERTIES POSITION_INDEPENDENT_CODE ON)

# Not part of the normal build: run "cmake --build <build> --target MarlquentRegenerateImages" after restyling.
juce_add_console_app(MarlquentImageGenerator PRODUCT_NAME "MarlquentImageGenerator")
set_target_properties(MarlquentImageGenerator PROPERTIES EXCLUDE_FROM_ALL ON)
target_sources(MarlquentImageGenerator PRIVATE "${CMAKE_CURRENT_LIST_DIR}/../resources/generator/ImageGenerator.cpp")
target_compile_definitions(MarlquentImageGenerator PRIVATE
    JUCE_WEB_BROWSER=0 JUCE_USE_CURL=0 JUCE_DISPLAY_SPLASH_SCREEN=0 JUCE_STANDALONE_APPLICATION=1
    # The title image is drawn in the thin cut of the same family; only the generator reads it.
    MARLQUENT_TITLE_FONT="${MARLQUENT_ROBOTO_THIN}")
target_link_libraries(MarlquentImageGenerator PRIVATE juce::juce_graphics juce::juce_core juce::juce_events)

add_custom_target(MarlquentRegenerateImages
    COMMAND MarlquentImageGenerator "${MARLQUENT_IMAGE_DIR}"
    DEPENDS MarlquentImageGenerator
    COMMENT "Drawing the knob, button, LED, lamp and title images into resources/images")
