#pragma once

#include "ForcePopupsInParentWindow.h"

// The main view's variant: lit buttons and ring segments glow amber instead of blue.
class TarnLNF_Yellow : public ForcePopupsInParentWindow
{
public:
    TarnLNF_Yellow();
    ~TarnLNF_Yellow() override;
};
