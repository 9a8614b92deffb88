#pragma once
// The Java classes that this machine stands in for, as the Java runtime starts with them (their
// registry fills in at its first use): the restart helper (AppRestartStandIn.h) and the publisher's SDK
// helper (SdkHelperStandIn.h). The player class is the runtime's own (JavaBridge.cpp).
#include <memory>

#include "platform/android/JavaBridge.h"

namespace android {

std::shared_ptr<JavaClassImpl> MakeAppRestartClass();
std::shared_ptr<JavaClassImpl> MakeSdkHelperClass();

}  // namespace android
