/*
 * Shows message boxes built from a template and reuses them after they close. Show takes the front
 * box of the hidden list or instantiates a new one, and Init fills in the texts and enters it in
 * the showed list. A button press reaches OnButton, which closes the box, moving it back to the
 * hidden list, and then runs the completion callback. The lists and the template belong to a
 * service of the current engine, and TillClose turns the callback into an awaitable result.
 */
#include "core/MessageBox.h"

#include <algorithm>

#include "platform/base/Exception.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Service.h"
#include "platform/engine/BuiltInWidgets.h"
#include "platform/engine/Templates.h"

namespace Halcyra::Core {
namespace {

// Gives null both when the path is absent and when the object there lacks the component; Show
// checks for either case once, after all lookups.
template <class T>
T* ComponentAt(engine::SceneObject& root, const std::string& path) {
    engine::SceneObject* o = root.FindChild(path);
    return o ? o->GetComponent<T>() : nullptr;
}

template <class T>
engine::Ref<T> RefAt(engine::SceneObject& root, const std::string& path) {
    return engine::RefTo(ComponentAt<T>(root, path));
}

// The engine's message boxes: the template, loaded on first use, and the open and closed boxes.
struct MessageBoxes : engine::Service {
    std::shared_ptr<engine::ObjectTemplate> tmpl;
    // Resource root the template came from; a different root makes Template load it again.
    std::filesystem::path loadedFrom;
    // Owns the open boxes, so one stays alive even if the caller of Show drops the returned
    // pointer.
    std::vector<std::shared_ptr<MessageBox>> showed;
    // Closed boxes are appended and Show takes from the front, so the one closed longest ago is
    // reused first.
    std::vector<std::shared_ptr<MessageBox>> hidden;
};

MessageBoxes& Boxes() { return engine::Current().GetService<MessageBoxes>(); }

// Drops the list's ownership too, so a caller that still needs the box must hold its own pointer,
// as Close does.
void Erase(std::vector<std::shared_ptr<MessageBox>>& list, const MessageBox* box) {
    list.erase(std::remove_if(list.begin(), list.end(), [&](auto& b) { return b.get() == box; }), list.end());
}

}  // namespace

std::shared_ptr<engine::ObjectTemplate> MessageBox::Template() {
    // Loaded on first use by each engine (and again should its resources move to another root).
    auto& boxes = Boxes();
    auto& res = engine::Current().resources();
    // A load that gave null is tried again on the next call, because the null test comes before
    // the root comparison.
    if (!boxes.tmpl || boxes.loadedFrom != res.root()) {
        boxes.tmpl = res.Load<engine::ObjectTemplate>("Templates/MessageBox");
        boxes.loadedFrom = res.root();
    }
    return boxes.tmpl;
}

std::shared_ptr<MessageBox> MessageBox::Show(const std::string& title, const std::string& content, const std::string& ok,
                                             const std::string& no) {
    auto& pool = Boxes().hidden;
    // A closed box whose object went with a scene load cannot be shown again: it is dropped.
    while (!pool.empty() && !pool.front()->object_) pool.erase(pool.begin());
    if (!pool.empty()) {
        // A copy of the pointer, which keeps the box alive when its pool entry is erased below.
        auto box = pool.front();
        // The texts are set before the object is activated, so it does not come up with those of
        // its previous use.
        box->Init(title, content, ok, no);
        if (box->object_) box->object_->SetActive(true);
        pool.erase(pool.begin());
        return box;
    }
    auto tmpl = Template();
    if (!tmpl) throw engine::NullReferenceException("the message box template \"Templates/MessageBox\" is missing");
    auto box = std::make_shared<MessageBox>();
    box->visible_ = true;
    box->object_ = tmpl->Instantiate();
    box->object_->set_name(title);
    engine::SceneObject& o = *box->object_;
    box->_title = RefAt<engine::TextLabel>(o, "Title");
    box->_content = RefAt<engine::TextLabel>(o, "Content/Text");
    box->_textOk = RefAt<engine::TextLabel>(o, "Buttons/Ok/Text");
    box->_textNo = RefAt<engine::TextLabel>(o, "Buttons/No/Text");
    auto* okBtn = ComponentAt<engine::PushButton>(o, "Buttons/Ok");
    auto* noBtn = ComponentAt<engine::PushButton>(o, "Buttons/No");
    // Runs before Init, so a box with missing parts never enters a list. The object just
    // instantiated is destroyed here before the throw.
    if (!box->_title || !box->_content || !box->_textOk || !box->_textNo || !okBtn || !noBtn) {
        engine::Object::DestroyImmediate(box->object_.get());
        throw engine::NullReferenceException("the message box template lacks one of Title, Content/Text, Buttons/Ok, "
                                             "Buttons/Ok/Text, Buttons/No, Buttons/No/Text");
    }
    // The listeners hold the box weakly; a shared pointer would keep it alive for as long as its
    // buttons keep their listeners. They are added once, at creation, and serve later reuses as
    // well.
    std::weak_ptr<MessageBox> weak = box;
    okBtn->AddListener([weak] {
        if (auto b = weak.lock()) b->OnButton(MessageBoxMgrBase::Ok);
    });
    noBtn->AddListener([weak] {
        if (auto b = weak.lock()) b->OnButton(MessageBoxMgrBase::No);
    });
    box->Init(title, content, ok, no);
    return box;
}

// Returns the live list, which Show and Close change; copy it before closing boxes in a loop over
// it.
const std::vector<std::shared_ptr<MessageBox>>& MessageBox::showed() { return Boxes().showed; }
const std::vector<std::shared_ptr<MessageBox>>& MessageBox::hidden() { return Boxes().hidden; }

// Call once per opening, since the box is appended without a check for an existing entry. The box
// must already be owned by a shared_ptr for shared_from_this to work.
void MessageBox::Init(const std::string& title, const std::string& content, const std::string& ok,
                      const std::string& no) {
    if (_title) _title->text = title;
    if (_content) _content->text = content;
    if (_textOk) _textOk->text = ok;
    if (_textNo) _textNo->text = no;
    Boxes().showed.push_back(shared_from_this());
    visible_ = true;
    // Clears the answer left from the previous opening.
    isOk_ = false;
}

void MessageBox::OnButton(int id) {
    if (id != MessageBoxMgrBase::Ok && id != MessageBoxMgrBase::No)
        throw engine::ArgumentOutOfRangeException("id", "a message box reports Ok (0) or No (1), not " + std::to_string(id));
    if (!visible_) return;  // a closed box reports nothing: its buttons report once per opening
    // Holds the box until return, so a callback that empties the lists cannot destroy it mid-call.
    auto keep = shared_from_this();
    Close();
    // Set before the callback runs, so the callback can already read the answer.
    isOk_ = id == MessageBoxMgrBase::Ok;
    // Taken out before it runs: a callback that shows a box again may get this same pooled box and
    // give it a new callback, which must survive.
    auto cb = std::move(onComplete_);
    onComplete_ = nullptr;
    if (cb) cb(id);
}

// Leaves the lists alone, which lets CloseAll call it while iterating over showed.
void MessageBox::Deactivate() {
    if (object_) object_->SetActive(false);
    visible_ = false;
}

// Moves the box from showed to hidden without running the callback; OnButton does that itself
// afterwards.
void MessageBox::Close() {
    if (!visible_) return;  // already closed (or destroyed): it stays in the one list it is in
    auto keep = shared_from_this();
    Deactivate();
    auto& boxes = Boxes();
    boxes.hidden.push_back(keep);
    Erase(boxes.showed, this);
}

// Does not go through Close, which would erase from the list being iterated. Boxes enter the pool
// in the order they were opened, and no callback runs.
void MessageBox::CloseAll() {
    auto& boxes = Boxes();
    for (auto& b : boxes.showed) {
        b->Deactivate();
        boxes.hidden.push_back(b);
    }
    boxes.showed.clear();
}

// The text references are cleared before the object that holds those labels is destroyed. With
// visible_ false, later Close or OnButton calls with a valid id do nothing on a box someone still
// holds.
void MessageBox::DestroyObject() {
    _title = _content = _textOk = _textNo = {};
    if (object_) engine::Object::DestroyImmediate(object_.get());
    object_ = nullptr;
    visible_ = false;
}

void MessageBox::Dispose() {
    auto& boxes = Boxes();
    // Each list is moved out and emptied before its objects are destroyed, so the loop is
    // unaffected by changes to the service's list. The loaded template stays for the next Show.
    auto hidden = std::move(boxes.hidden);
    boxes.hidden.clear();
    for (auto& b : hidden) b->DestroyObject();
    auto showed = std::move(boxes.showed);
    boxes.showed.clear();
    for (auto& b : showed) b->DestroyObject();
}

// Created on the first call and never deleted, so the reference stays valid until the process
// ends.
MessageBoxMgr& MessageBoxMgr::Inst() {
    static MessageBoxMgr* inst = nullptr;
    if (!inst) inst = new MessageBoxMgr();
    return *inst;
}

// The strings are taken by value so that the coroutine owns them across its suspension. A null
// manager gives a false result at once, without showing anything.
tasks::Task<MessageBoxResult> MessageBoxHelper::TillClose(MessageBoxMgrBase* msgBox, std::string title,
                                                          std::string content, std::string okText,
                                                          std::string cancelText) {
    if (!msgBox) co_return MessageBoxResult(false);
    tasks::CompletionSource<bool> done;
    auto box = msgBox->Show(title, content, okText, cancelText);
    // The callback is attached after Show has returned the box. Ok (0) completes the task with
    // true and No (1) with false.
    box->set_onComplete([done](int id) { done.TrySetResult(id == MessageBoxMgrBase::Ok); });
    bool ok = co_await done.task();
    co_return MessageBoxResult(ok);
}

}  // namespace Halcyra::Core
