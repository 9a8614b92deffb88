#pragma once
// One request to the native SDK helper and its envelope text.
//
// Envelope, exact form: {"callMethod":"M","callParams":"P","callbackMethod":"C"} with P the form
// URL encoding of the parameter text. M and C are fixed operation and answer names and go in as they
// are; a null field goes in as nothing.
#include <optional>
#include <string>

namespace QXSDK {

class QXNativeMethod {
public:
    std::optional<std::string> callNativeMethod;
    std::optional<std::string> callNativeParams;
    std::optional<std::string> callbackGameMethod;

    QXNativeMethod(std::optional<std::string> callMethod, std::optional<std::string> callParams,
                   std::optional<std::string> callbackMethod);
    QXNativeMethod(std::optional<std::string> callMethod, std::optional<std::string> callParams);

    // Builds the envelope and logs "NativeMethod -> callParams : <params> , json : <envelope>", with the
    // values of secret members masked in the logged line only.
    std::string ToJsonString() const;

    static std::string Envelope(const std::optional<std::string>& callMethod, const std::optional<std::string>& callParams,
                                const std::optional<std::string>& callbackMethod);
};

// The same request under another name; kept for callers that use it.
class NativeMethod : public QXNativeMethod {
public:
    using QXNativeMethod::QXNativeMethod;
};

}  // namespace QXSDK
