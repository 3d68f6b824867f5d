#include "editor/WeightPanel.h"

WeightPanel::WeightPanel(MarlquentAudioProcessor& processor) : audioProcessor(processor)
{
    setSize(700, 360);
}

WeightPanel::~WeightPanel() = default;

void WeightPanel::update_UI() {}
