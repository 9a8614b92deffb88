/*
 * Holds the one provided description; a later Provide replaces it.
 */
#include "core/StartUpUi.h"

#include <optional>

namespace {
// A function-local static is built on first use, so Provide works during static initialisation
// whatever the order of the source files.
std::optional<StartUpUi>& Slot() {
    static std::optional<StartUpUi> ui;
    return ui;
}
}  // namespace

void StartUpUi::Provide(StartUpUi ui) { Slot() = std::move(ui); }

const StartUpUi* StartUpUi::Get() { return Slot() ? &*Slot() : nullptr; }
