// Core may not use the UI layer: building this must fail.
#include "ui/UIStartWindow.h"
