/*
 * Builds the JSON text of one request from its three stored parts, running the static Envelope a
 * second time on masked parameters when the logged copy must differ from the one returned.
 */
#include "sdk/QXNativeMethod.h"

#include "platform/base/Debug.h"
#include "sdk/QXSDKUtil.h"

namespace QXSDK {

QXNativeMethod::QXNativeMethod(std::optional<std::string> callMethod, std::optional<std::string> callParams,
                               std::optional<std::string> callbackMethod)
    : callNativeMethod(std::move(callMethod)),
      callNativeParams(std::move(callParams)),
      callbackGameMethod(std::move(callbackMethod)) {}

QXNativeMethod::QXNativeMethod(std::optional<std::string> callMethod, std::optional<std::string> callParams)
    : QXNativeMethod(std::move(callMethod), std::move(callParams), std::string()) {}

std::string QXNativeMethod::Envelope(const std::optional<std::string>& callMethod,
                                     const std::optional<std::string>& callParams,
                                     const std::optional<std::string>& callbackMethod) {
    // The encoding turns quotes and braces into percent escapes, so parameters such as {"a":1} sit
    // inside the quoted value as %7B%22a%22%3A1%7D without ending it early.
    return "{\"callMethod\":\"" + callMethod.value_or("") + "\",\"callParams\":\"" +
           QXSDKUtil::urlEncode(callParams).value_or("") + "\",\"callbackMethod\":\"" + callbackMethod.value_or("") +
           "\"}";
}

std::string QXNativeMethod::ToJsonString() const {
    std::string envelope = Envelope(callNativeMethod, callNativeParams, callbackGameMethod);
    // Masking has to come before encoding: MaskSecrets looks for quoted keys, and an encoded text
    // has no quotes left.
    std::string shownParams = QXSDKUtil::MaskSecrets(callNativeParams.value_or(""));
    std::string shownEnvelope = shownParams == callNativeParams.value_or("")
                                    ? envelope
                                    : Envelope(callNativeMethod, shownParams, callbackGameMethod);
    engine::Debug::Log("NativeMethod -> callParams : " + shownParams + " , json : " + shownEnvelope);
    return envelope;
}

}  // namespace QXSDK
