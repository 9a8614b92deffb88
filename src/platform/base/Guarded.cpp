#include "platform/base/Guarded.h"

#include <exception>

#include "platform/base/LogEscape.h"

namespace engine {

std::string DescribeCurrent(std::string_view separator) {
    if (!std::current_exception()) return "unknown error" + std::string(separator);
    auto e = Exception::FromCurrent();
    return EscapeForLog(e->Message()) + std::string(separator) + e->StackTrace();
}

std::string CurrentMessage() {
    if (!std::current_exception()) return "unknown error";
    return EscapeForLog(Exception::FromCurrent()->Message());
}

}  // namespace engine
