#pragma once
// The two-button message-box contract, the framework's default pooled boxes built from the
// template object "Templates/MessageBox", and the awaitable helper.
//
// The template, once loaded, and the open and closed boxes belong to the current engine (an engine
// service, made on first use and destroyed with the engine): a fresh engine starts with none.
// Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Object.h"
#include "platform/engine/Routine.h"
#include "platform/tasks/Task.h"

namespace engine {
class TextLabel;
class PushButton;
class ObjectTemplate;
}  // namespace engine

namespace Halcyra::Core {

class MessageBoxMgrBase;

// A shown box. As an iterator it runs while the box is open, so a routine can wait on it.
class IMessageBox : public engine::IEnumerator {
public:
    using Callback = std::function<void(int)>;  // receives a MessageBoxMgrBase::EventId
    virtual Callback onComplete() const = 0;
    virtual void set_onComplete(Callback cb) = 0;
};

class MessageBoxMgrBase {
public:
    enum EventId : int { Ok = 0, No = 1 };
    virtual ~MessageBoxMgrBase() = default;
    // Destroys the manager's boxes.
    virtual void Dispose() = 0;
    // Opens a box (OK label first) and returns it open; it never completes inside Show.
    virtual std::shared_ptr<IMessageBox> Show(const std::string& title, const std::string& content, const std::string& ok,
                                              const std::string& no) = 0;

protected:
    MessageBoxMgrBase() = default;
};

class MessageBoxResult {
public:
    explicit MessageBoxResult(bool result) : getResult(result) {}
    // True for the OK button.
    const bool getResult;
};

// A pooled box over a copy of the template object.
class MessageBox : public IMessageBox, public std::enable_shared_from_this<MessageBox> {
public:
    static std::shared_ptr<MessageBox> Show(const std::string& title, const std::string& content, const std::string& ok,
                                            const std::string& no);
    // Closes every open box in the order they were opened; no callbacks.
    static void CloseAll();
    // Destroys every box (closed ones first); no callbacks. The template stays loaded.
    static void Dispose();

    // Closes an open box without a callback; a box that is already closed is left as it is.
    void Close();
    bool isOk() const { return isOk_; }
    Callback onComplete() const override { return onComplete_; }
    void set_onComplete(Callback cb) override { onComplete_ = std::move(cb); }

    bool MoveNext() override { return visible_; }
    std::shared_ptr<engine::Yieldable> Current() const override { return nullptr; }
    void Reset() override {}

    // What a button reports: closes the box, then takes the callback out of the box and runs it, so a
    // callback set during that run (the box shown again) is kept. Ids other than Ok and No raise
    // engine::ArgumentOutOfRangeException ("id") and change nothing; a closed box ignores the report.
    void OnButton(int id);

    const engine::Ref<engine::SceneObject>& boxObject() const { return object_; }
    static const std::vector<std::shared_ptr<MessageBox>>& showed();
    static const std::vector<std::shared_ptr<MessageBox>>& hidden();

private:
    static std::shared_ptr<engine::ObjectTemplate> Template();
    void Init(const std::string& title, const std::string& content, const std::string& ok, const std::string& no);
    void Deactivate();
    void DestroyObject();

    engine::Ref<engine::TextLabel> _title;
    engine::Ref<engine::TextLabel> _content;
    engine::Ref<engine::TextLabel> _textOk;
    engine::Ref<engine::TextLabel> _textNo;
    bool visible_ = false;
    bool isOk_ = false;
    engine::Ref<engine::SceneObject> object_;
    Callback onComplete_;
};

class MessageBoxMgr : public MessageBoxMgrBase {
public:
    static MessageBoxMgr& Inst();
    void Dispose() override { MessageBox::Dispose(); }
    std::shared_ptr<IMessageBox> Show(const std::string& title, const std::string& content, const std::string& ok,
                                      const std::string& no) override {
        return MessageBox::Show(title, content, ok, no);
    }
};

class MessageBoxHelper {
public:
    // Shows a box through `msgBox` and completes when a button closes it; an absent manager
    // completes at once with false and shows nothing.
    static tasks::Task<MessageBoxResult> TillClose(MessageBoxMgrBase* msgBox, std::string title, std::string content,
                                                   std::string okText, std::string cancelText);
};

}  // namespace Halcyra::Core
