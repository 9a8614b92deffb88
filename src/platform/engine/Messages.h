#pragma once
// Messages addressed by object name and method name with one string argument.
//
// Code outside the engine (the device side of the Java bridge, for one) reaches a component by the
// name of its scene object and the name of a method. A component takes part by deriving from
// MessageReceiver and registering its methods by name. SendMessage may be called from any thread; the
// message is delivered on the main loop in the next continuation phase. Delivery finds the first active
// object of that name (SceneObject::Find) and calls the method on its first enabled component that has
// it. A missing object or method is logged as a warning and the message is dropped; an error raised by
// the method comes back to the dispatcher, which logs it with the object and method names.
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace engine {

class MessageReceiver {
public:
    using Handler = std::function<void(const std::string& argument)>;
    virtual ~MessageReceiver() = default;

    // The handler registered under `method`, or null.
    const Handler* FindMessageHandler(std::string_view method) const;

protected:
    void RegisterMessageHandler(std::string method, Handler handler);

private:
    std::map<std::string, Handler, std::less<>> handlers_;
};

enum class MessageDelivery { Delivered, NoObject, NoMethod, Failed };

// Queues the message for the main loop of the current engine. Without a current engine it is dropped
// with a warning.
void SendMessage(std::string objectName, std::string method, std::string argument);

// Delivers now (main thread). Logs what went wrong and reports it; never raises.
MessageDelivery DeliverMessage(const std::string& objectName, const std::string& method, const std::string& argument);

}  // namespace engine
