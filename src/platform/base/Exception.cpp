/*
 * Builds exception texts and converts in-flight C++ exceptions into engine exceptions that can be
 * stored and logged after the catch block ends.
 */
#include "platform/base/Exception.h"

#include <new>
#include <stdexcept>
#include <typeinfo>

namespace engine {

Exception::Exception(std::string message, std::shared_ptr<Exception> inner)
    : message_(std::move(message)), inner_(std::move(inner)) {}

std::string Exception::ToString() const {
    std::string s = TypeName();
    if (!message_.empty()) {
        s += ": ";
        s += message_;
    }
    return s;
}

// The base is initialized before param_, so paramName is still intact when the message uses it.
// ("index", "Too large") gives "Too large (Parameter 'index')"; an empty message gives the general
// text without the name.
ArgumentOutOfRangeException::ArgumentOutOfRangeException(std::string paramName, std::string message)
    : ArgumentException(message.empty() ? "Specified argument was out of the range of valid values."
                                        : message + (paramName.empty() ? "" : " (Parameter '" + paramName + "')")),
      param_(std::move(paramName)) {}

// The order of the handlers matters: engine exceptions and the specific standard types all derive
// from std::exception, so that handler must come after them or their type would be lost.
std::shared_ptr<Exception> Exception::FromExceptionPtr(const std::exception_ptr& ep) {
    if (!ep) return nullptr;
    try {
        std::rethrow_exception(ep);
    } catch (const Exception& e) {
        // Clone keeps the dynamic type, where copying through the base reference would slice it.
        return e.Clone();
    } catch (const std::bad_alloc& e) {
        return std::make_shared<SystemException>(std::string("out of memory: ") + e.what());
    } catch (const std::out_of_range& e) {
        return std::make_shared<ArgumentOutOfRangeException>("", e.what());
    } catch (const std::invalid_argument& e) {
        return std::make_shared<ArgumentException>(e.what());
    } catch (const std::bad_cast& e) {
        return std::make_shared<InvalidCastException>(e.what());
    } catch (const std::exception& e) {
        return std::make_shared<SystemException>(e.what());
    } catch (...) {
        return std::make_shared<SystemException>("unknown error");
    }
}

std::shared_ptr<Exception> Exception::FromCurrent() { return FromExceptionPtr(std::current_exception()); }

}  // namespace engine
