#pragma once
// The restart of the iPhone build: here only a warning line (the Android restart is the start
// window's). Any thread.
namespace Halcyra::Core {

class IOSNativeBridge {
public:
    static void RestartApp();
};

}  // namespace Halcyra::Core
