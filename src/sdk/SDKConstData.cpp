/*
 * Forwards both platform tests to QXSDKUtil, so the two classes agree.
 */
#include "sdk/SDKConstData.h"

#include "sdk/QXSDKUtil.h"

namespace Native {

bool SDKConstData::IsIOSRuntime() { return QXSDK::QXSDKUtil::IsIOSRuntime(); }
bool SDKConstData::IsAndroidRuntime() { return QXSDK::QXSDKUtil::IsAndroidRuntime(); }

}  // namespace Native
