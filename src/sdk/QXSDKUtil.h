#pragma once
// Platform tests and the form URL encoding that both directions of the native bridge use.
#include <optional>
#include <string>
#include <string_view>

namespace QXSDK {

class QXSDKUtil {
public:
    static bool IsAndroidRuntime();
    static bool IsIOSRuntime();
    // The web player (the mini-game build).
    static bool IsAppletRuntime();

    // UTF-8 bytes; letters, digits and ! ( ) * - . _ stay, space is "+", other bytes "%XY". Null stays null.
    static std::optional<std::string> urlEncode(const std::optional<std::string>& origin);
    // Reverses urlEncode. Raises engine::FormatException for a "%" without two hexadecimal digits and
    // for bytes that are not UTF-8.
    static std::optional<std::string> urlDecode(const std::optional<std::string>& origin);

    // The text with the values of secret members replaced by "***", for log lines; a secret member
    // whose value is an object or a list loses the whole value. Keys are matched in JSON text, whole
    // or broken; nothing else of the text changes, and text without such members comes back as it is.
    static std::string MaskSecrets(std::string_view text);
    // Secret member names: "password", "passwd", "pwd", "secret", "secretKey", "apiKey", "accessKey",
    // "appKey", "sessionKey", "privateKey", "sign", "signature", "ticket", "authCode", "authorization"
    // (any case, with or without "_" or "-"), any name ending in "Token" or "Key" (camel case), in
    // "_key" or "-key", or in "token", "password" or "secret" (any case).
    static bool IsSecretKey(std::string_view key);
};

}  // namespace QXSDK
