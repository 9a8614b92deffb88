/*
 * Routes a text message to a method of a named scene object in two stages. SendMessage posts the
 * strings to the current engine; its main loop then runs DeliverMessage, which finds the object,
 * picks a handler from its components and calls it. Names are resolved at delivery, so an object
 * created after sending can still receive the message.
 */
#include "platform/engine/Messages.h"

#include "platform/base/Debug.h"
#include "platform/engine/Engine.h"

namespace engine {

const MessageReceiver::Handler* MessageReceiver::FindMessageHandler(std::string_view method) const {
    auto it = handlers_.find(method);
    return it == handlers_.end() ? nullptr : &it->second;
}

void MessageReceiver::RegisterMessageHandler(std::string method, Handler handler) {
    // Registering a name again replaces its handler in place, so a pointer from FindMessageHandler
    // then sees the new one.
    handlers_[std::move(method)] = std::move(handler);
}

void SendMessage(std::string objectName, std::string method, std::string argument) {
    Engine* e = Engine::CurrentOrNull();
    if (!e) {
        Debug::LogWarning("SendMessage: no engine is running; message " + method + " to " + objectName + " dropped");
        return;
    }
    e->Post([objectName = std::move(objectName), method = std::move(method), argument = std::move(argument)] {
        DeliverMessage(objectName, method, argument);
    });
}

MessageDelivery DeliverMessage(const std::string& objectName, const std::string& method, const std::string& argument) {
    Ref<SceneObject> target = SceneObject::Find(objectName);
    if (!target) {
        Debug::LogWarning("SendMessage: object " + objectName + " not found; message " + method + " dropped");
        return MessageDelivery::NoObject;
    }
    MessageReceiver::Handler handler;
    Component* owner = nullptr;
    for (auto& c : target->components()) {
        // Skipping rather than stopping lets a later enabled component with the same method take
        // the message.
        if (c->destroyed() || !c->enabled()) continue;
        if (auto* r = dynamic_cast<MessageReceiver*>(c.get()))
            if (auto* h = r->FindMessageHandler(method)) {
                handler = *h;  // a copy: the method may register handlers while it runs
                owner = c.get();
                break;
            }
    }
    // An empty function registered under the name also ends here, because the copy is tested, not
    // the lookup.
    if (!handler) {
        Debug::LogWarning("SendMessage: " + objectName + " has no receiver for " + method + "; message dropped");
        return MessageDelivery::NoMethod;
    }
    // Keep the component alive while its method runs, even if the method destroys it.
    auto keep = owner->shared_from_this();
    try {
        handler(argument);
        return MessageDelivery::Delivered;
    } catch (...) {
        auto ex = Exception::FromCurrent();
        Debug::LogError("SendMessage: " + objectName + "." + method + " failed: " + ex->ToString());
        Debug::LogException(*ex, owner);
        return MessageDelivery::Failed;
    }
}

}  // namespace engine
