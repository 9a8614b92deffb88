#pragma once
// Every widget kind of the 2D UI toolkit, for code that builds or walks whole trees.
#include "platform/gui/Button.h"
#include "platform/gui/Controller.h"
#include "platform/gui/Event.h"
#include "platform/gui/Graph.h"
#include "platform/gui/InputField.h"
#include "platform/gui/Label.h"
#include "platform/gui/Node.h"
#include "platform/gui/Panel.h"
#include "platform/gui/ProgressBar.h"
#include "platform/gui/TextField.h"
#include "platform/gui/Transition.h"
