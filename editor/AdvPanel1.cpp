#include "editor/AdvPanel1.h"

AdvancedPanel1::AdvancedPanel1(MarlquentAudioProcessor& processor) : audioProcessor(processor)
{
    setSize(700, 440);
}

AdvancedPanel1::~AdvancedPanel1() = default;

void AdvancedPanel1::update_UI() {}

void AdvancedPanel1::update_dependant_UI() {}
