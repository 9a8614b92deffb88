// Core may use the engine: building this must succeed (the control for the refused include).
#include "platform/engine/Engine.h"
