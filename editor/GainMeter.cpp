#include "editor/ControlPanel.h"

// The 20 ms tick of the gain-reduction meter and the status LEDs; it does nothing yet.

void ControlPanel::timerCallback() {}
