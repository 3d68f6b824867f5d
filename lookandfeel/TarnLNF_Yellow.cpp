/*
 * Swaps in amber images for lit toggle buttons and LED ring segments.
 */
#include "TarnLNF_Yellow.h"

TarnLNF_Yellow::TarnLNF_Yellow()
{
    toggleOnImage = loadImageResource("toggle_on_amber_png");
    ledOnImage = loadImageResource("led_on_amber_png");
}

TarnLNF_Yellow::~TarnLNF_Yellow() = default;
