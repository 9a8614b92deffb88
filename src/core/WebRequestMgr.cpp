#include "core/WebRequestMgr.h"

#include "platform/base/Debug.h"
#include "platform/base/Exception.h"
#include "platform/base/LogEscape.h"
#include "platform/engine/InstanceSlot.h"
#include "platform/http/BundleReceiver.h"
#include "platform/http/AudioClipReceiver.h"
#include "platform/http/TextureReceiver.h"
#include "platform/http/Uri.h"

namespace Halcyra::Core {

using http::Uri;
using http::WebRequest;


namespace {

constexpr const char* kClassName = "WebRequestMgr";
// The checksum the bundle download passes: all bits set.
constexpr uint32_t kAnyCrc = 0xFFFFFFFFu;

// The URLs may come from a server's answer, and the read-test line quotes an answer: both escaped.
void LogErrorLine(const char* text, const std::string& url) {
    engine::Debug::LogError(std::string(kClassName) + text + engine::EscapeForLog(url));
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The two steps every routine of the service runs: build and send the request, then (once the send
// has completed) hand the result over and dispose of the request. The request is disposed also when
// the hand-over raises and when the routine object goes away while it waits.
class RequestRoutine : public engine::IEnumerator {
public:
    // By the time this runs the subclass part is already destroyed, so Release calls the empty
    // base DropHandler. That is enough, because the subclass's handler_ member has let go of its
    // receiver by then.
    ~RequestRoutine() override { Release(); }

    bool MoveNext() final {
        switch (step_) {
            case Step::NotStarted:
                step_ = Step::Finished;  // a failing build ends the routine
                try {
                    request_ = Build();
                    operation_ = request_->SendWebRequest();
                } catch (...) {
                    Release();
                    throw;
                }
                // Set only once the send has returned an operation, so in the Waiting step
                // operation_ is never null.
                step_ = Step::Waiting;
                return true;
            case Step::Waiting:
                // Being advanced early is harmless: the routine keeps waiting and Current() offers
                // the same operation again.
                if (!operation_->isDone()) return true;
                // Marked finished before the callback runs, so a callback that raises, or one that
                // advances this routine again, cannot cause a second delivery.
                step_ = Step::Finished;
                operation_.reset();
                try {
                    // Network and HTTP errors arrive here too; this class does not look at the
                    // outcome and leaves that to each Deliver.
                    Deliver(request_);
                } catch (...) {
                    Release();
                    throw;
                }
                Release();
                return false;
            case Step::Finished:
                return false;
        }
        return false;
    }

    // Gives the scheduler the operation to wait on, and null before the first step and after the
    // last.
    std::shared_ptr<engine::Yieldable> Current() const final {
        return step_ == Step::Waiting ? operation_ : nullptr;
    }

    void Reset() final { throw engine::NotSupportedException("Resetting a web-request routine is not supported"); }

protected:
    // Called at most once, on the first MoveNext. It must return a request, since the result is
    // used without a null check; an exception ends the routine and goes on to whoever advanced it.
    virtual std::shared_ptr<WebRequest> Build() = 0;
    // Called at most once, after the send has completed and while the request is not yet disposed.
    virtual void Deliver(const std::shared_ptr<WebRequest>& request) = 0;
    // Overridden by routines that keep a typed pointer to the response receiver, so it is let go
    // before the request is disposed. It also runs when Build has failed, so an override has to
    // cope with a pointer that was never set.
    virtual void DropHandler() {}

    static void ApplyTimeout(WebRequest& request, int32_t timeout) {
        // Zero or a negative value leaves the request's own timeout setting in place.
        if (timeout > 0) request.set_timeout(timeout);
    }

private:
    enum class Step { NotStarted, Waiting, Finished };
    // May run twice, after delivery and again from the destructor. Each pointer is cleared once
    // handled, so the second call finds nothing to dispose.
    void Release() {
        operation_.reset();
        DropHandler();
        if (request_) {
            request_->Dispose();
            request_.reset();
        }
    }
    Step step_ = Step::NotStarted;
    std::shared_ptr<WebRequest> request_;
    std::shared_ptr<http::WebRequestAsyncOperation> operation_;
};

// The callback receives the request whatever the outcome and has to check the error flags itself.
// Like the other routines, it stores its arguments by value, since Build may run after the
// caller's own strings are gone.
class GetAsyn final : public RequestRoutine {
public:
    GetAsyn(std::string url, WebRequestMgr::RequestCallback cb, int32_t timeout)
        : url_(std::move(url)), actionResult_(std::move(cb)), timeout_(timeout) {}

private:
    std::shared_ptr<WebRequest> Build() override {
        auto r = WebRequest::Get(Uri::Parse(url_));
        ApplyTimeout(*r, timeout_);
        return r;
    }
    void Deliver(const std::shared_ptr<WebRequest>& r) override {
        if (actionResult_) actionResult_(r);
    }
    std::string url_;
    WebRequestMgr::RequestCallback actionResult_;
    int32_t timeout_;
};

class DownloadFileAsyn final : public RequestRoutine {
public:
    DownloadFileAsyn(std::string url, std::string path, WebRequestMgr::RequestCallback cb)
        : url_(std::move(url)), path_(std::move(path)), actionResult_(std::move(cb)) {}

private:
    std::shared_ptr<WebRequest> Build() override {
        // The response goes to a FileReceiver for path_. The URL string is passed on as it is,
        // without Uri::Parse, and no timeout is set.
        return WebRequest::Create(url_, "GET", std::make_shared<http::FileReceiver>(path_));
    }
    void Deliver(const std::shared_ptr<WebRequest>& r) override {
        if (actionResult_) actionResult_(r);
    }
    std::string url_;
    std::string path_;
    WebRequestMgr::RequestCallback actionResult_;
};

class GetTextureAsyn final : public RequestRoutine {
public:
    GetTextureAsyn(std::string url, WebRequestMgr::TextureCallback cb) : url_(std::move(url)), actionResult_(std::move(cb)) {}

private:
    std::shared_ptr<WebRequest> Build() override {
        auto r = WebRequest::GetTexture(Uri::Parse(url_), true);
        // The request exposes its receiver by a general type, so the typed pointer is kept for
        // Deliver. The cast is unchecked and relies on GetTexture having installed a
        // TextureReceiver; the bundle and audio routines depend on the same pairing.
        handler_ = std::static_pointer_cast<http::TextureReceiver>(r->responseReceiver());
        return r;
    }
    void Deliver(const std::shared_ptr<WebRequest>& r) override {
        std::shared_ptr<engine::Texture2D> texture;
        // The receiver is asked for a texture only when the request succeeded. Otherwise the
        // pointer stays null, the URL is logged, and the callback still runs, with null as its
        // sign of failure.
        if (!r->isNetworkError() && !r->isHttpError()) texture = handler_->texture();
        if (!texture) LogErrorLine("GetTextureAsyn()/ Get Texture is error! url:", url_);
        if (actionResult_) actionResult_(texture);
    }
    void DropHandler() override { handler_.reset(); }
    std::string url_;
    WebRequestMgr::TextureCallback actionResult_;
    std::shared_ptr<http::TextureReceiver> handler_;
};

class GetTextAsyn final : public RequestRoutine {
public:
    GetTextAsyn(std::string url, WebRequestMgr::TextCallback cb) : url_(std::move(url)), actionResult_(std::move(cb)) {}

private:
    std::shared_ptr<WebRequest> Build() override { return WebRequest::Get(Uri::Parse(url_)); }
    void Deliver(const std::shared_ptr<WebRequest>& r) override {
        std::string text = r->text();
        // Only the text decides whether an error is logged; the error flags are not consulted. The
        // callback runs in either case, with whatever text the request holds.
        if (text.empty()) LogErrorLine("GetTextAsyn()/ Get Text is error! url:", url_);
        if (actionResult_) actionResult_(text);
    }
    std::string url_;
    WebRequestMgr::TextCallback actionResult_;
};

class GetAssetBundleAsyn final : public RequestRoutine {
public:
    GetAssetBundleAsyn(std::string url, WebRequestMgr::AssetBundleCallback cb) : url_(std::move(url)), actionResult_(std::move(cb)) {}

private:
    std::shared_ptr<WebRequest> Build() override {
        auto uri = Uri::Parse(url_);
        auto r = WebRequest::GetAssetBundle(uri, kAnyCrc);
        handler_ = std::static_pointer_cast<http::BundleReceiver>(r->responseReceiver());
        return r;
    }
    void Deliver(const std::shared_ptr<WebRequest>& r) override {
        std::shared_ptr<engine::Asset> bundle;
        // Same contract as the texture routine: a failure is logged and the callback gets a null
        // bundle.
        if (!r->isNetworkError() && !r->isHttpError()) bundle = handler_->assetBundle();
        if (!bundle) LogErrorLine("GetAssetBundleAsyn()/ Get AssetBundle is error! url:", url_);
        if (actionResult_) actionResult_(bundle);
    }
    void DropHandler() override { handler_.reset(); }
    std::string url_;
    WebRequestMgr::AssetBundleCallback actionResult_;
    std::shared_ptr<http::BundleReceiver> handler_;
};

class GetAudioClipAsyn final : public RequestRoutine {
public:
    GetAudioClipAsyn(std::string url, WebRequestMgr::AudioClipCallback cb, http::AudioType type)
        : url_(std::move(url)), actionResult_(std::move(cb)), type_(type) {}

private:
    std::shared_ptr<WebRequest> Build() override {
        auto r = WebRequest::GetAudioClip(url_, type_);
        handler_ = std::static_pointer_cast<http::AudioClipReceiver>(r->responseReceiver());
        return r;
    }
    void Deliver(const std::shared_ptr<WebRequest>& r) override {
        if (r->isNetworkError() || r->isHttpError()) {
            LogErrorLine("GetAudioClipAsyn()/ Get AudioClip is error! url:", url_);
            // Unlike the texture and bundle routines, a failed request ends here without calling
            // the callback, so a caller cannot count on being called back.
            return;
        }
        auto clip = handler_->audioClip();
        if (actionResult_) actionResult_(clip);
    }
    void DropHandler() override { handler_.reset(); }
    std::string url_;
    WebRequestMgr::AudioClipCallback actionResult_;
    http::AudioType type_;
    std::shared_ptr<http::AudioClipReceiver> handler_;
};

// The form POST.
class PostAsyn final : public RequestRoutine {
public:
    PostAsyn(std::string url, std::vector<http::MultipartFormSection> form, WebRequestMgr::RequestCallback cb, int32_t timeout)
        : url_(std::move(url)), lstformData_(std::move(form)), actionResult_(std::move(cb)), timeout_(timeout) {}

private:
    std::shared_ptr<WebRequest> Build() override {
        // The sections stay in the member and are read when the request is built, not when Post is
        // called.
        auto r = WebRequest::Post(Uri::Parse(url_), lstformData_);
        ApplyTimeout(*r, timeout_);
        return r;
    }
    void Deliver(const std::shared_ptr<WebRequest>& r) override {
        if (actionResult_) actionResult_(r);
    }
    std::string url_;
    std::vector<http::MultipartFormSection> lstformData_;
    WebRequestMgr::RequestCallback actionResult_;
    int32_t timeout_;
};

// The JSON POST. Text here is UTF-8 already, the system's default text encoding, so the bytes of
// `json` go out unchanged.
class JsonPostAsyn final : public RequestRoutine {
public:
    JsonPostAsyn(std::string url, std::string json, WebRequestMgr::RequestCallback cb, int32_t timeout)
        : url_(std::move(url)), json_(std::move(json)), actionResult_(std::move(cb)), timeout_(timeout) {}

private:
    std::shared_ptr<WebRequest> Build() override {
        // Post is given an empty body at first and the real one is put in place on the next line,
        // so the order of these calls matters: the JSON body has to be the last one set.
        auto r = WebRequest::Post(Uri::Parse(url_), std::string_view{});
        r->set_requestBody(std::make_shared<http::RawRequestBody>(Bytes(json_), "application/json"));
        r->SetRequestHeader("Content-Type", "application/json");
        ApplyTimeout(*r, timeout_);
        return r;
    }
    void Deliver(const std::shared_ptr<WebRequest>& r) override {
        if (actionResult_) actionResult_(r);
    }
    std::string url_;
    std::string json_;
    WebRequestMgr::RequestCallback actionResult_;
    int32_t timeout_;
};

class UploadByPutAsyn final : public RequestRoutine {
public:
    UploadByPutAsyn(std::string url, std::vector<uint8_t> bytes, std::string contentType, WebRequestMgr::BoolCallback cb)
        : url_(std::move(url)), contentBytes_(std::move(bytes)), contentType_(std::move(contentType)), actionResult_(std::move(cb)) {}

private:
    std::shared_ptr<WebRequest> Build() override {
        auto uri = Uri::Parse(url_);
        // No response receiver is installed, as only the success flag is reported to the callback.
        return WebRequest::Create(uri.absoluteUri(), "PUT", nullptr,
                                  std::make_shared<http::RawRequestBody>(contentBytes_, contentType_));
    }
    void Deliver(const std::shared_ptr<WebRequest>& r) override {
        // Success means neither a network error nor an HTTP error; the callback gets false for
        // both kinds and cannot tell them apart.
        bool ok = !r->isNetworkError() && !r->isHttpError();
        if (actionResult_) actionResult_(ok);
    }
    std::string url_;
    std::vector<uint8_t> contentBytes_;
    std::string contentType_;
    WebRequestMgr::BoolCallback actionResult_;
};

// sendRequest's routine: the caller owns the request; nothing is disposed here.
class ReadTestRoutine final : public engine::IEnumerator {
public:
    explicit ReadTestRoutine(std::shared_ptr<WebRequest> w) : w_(std::move(w)) {}
    bool MoveNext() override {
        switch (step_) {
            case 0:
                step_ = 2;
                operation_ = w_->SendWebRequest();
                step_ = 1;
                return true;
            case 1:
                if (!operation_->isDone()) return true;
                step_ = 2;
                operation_.reset();
                engine::Debug::Log("###readTest finish  ret is " + engine::EscapeForLog(w_->text()));
                return false;
            default:
                return false;
        }
    }
    std::shared_ptr<engine::Yieldable> Current() const override { return step_ == 1 ? operation_ : nullptr; }
    void Reset() override { throw engine::NotSupportedException("Resetting a web-request routine is not supported"); }

private:
    int step_ = 0;
    std::shared_ptr<WebRequest> w_;
    std::shared_ptr<http::WebRequestAsyncOperation> operation_;
};

}  // namespace

WebRequestMgr* WebRequestMgr::Instance() {
    if (WebRequestMgr* live = engine::PublishedInstance<WebRequestMgr>()) return live;
    auto obj = engine::SceneObject::Create(kClassName);
    auto* made = obj->AddComponent<WebRequestMgr>();
    engine::PublishInstance(made);
    obj->DontDestroyOnLoad();
    return made;
}

// Returns without waiting for the response; the outcome is reported through actionResult alone. An
// empty callback is allowed, since Deliver tests it before the call.
void WebRequestMgr::Get(const std::string& url, RequestCallback actionResult, int32_t timeout) {
    StartRoutine(std::make_shared<GetAsyn>(url, std::move(actionResult), timeout));
}

void WebRequestMgr::DownloadFile(const std::string& url, const std::string& downloadFilePathAndName, RequestCallback actionResult) {
    StartRoutine(std::make_shared<DownloadFileAsyn>(url, downloadFilePathAndName, std::move(actionResult)));
}

void WebRequestMgr::GetTexture(const std::string& url, TextureCallback actionResult) {
    StartRoutine(std::make_shared<GetTextureAsyn>(url, std::move(actionResult)));
}

void WebRequestMgr::GetText(const std::string& url, TextCallback actionResult) {
    StartRoutine(std::make_shared<GetTextAsyn>(url, std::move(actionResult)));
}

void WebRequestMgr::GetAssetBundle(const std::string& url, AssetBundleCallback actionResult) {
    StartRoutine(std::make_shared<GetAssetBundleAsyn>(url, std::move(actionResult)));
}

void WebRequestMgr::GetAudioClip(const std::string& url, AudioClipCallback actionResult, http::AudioType audioType) {
    StartRoutine(std::make_shared<GetAudioClipAsyn>(url, std::move(actionResult), audioType));
}

// The type of the second argument picks the overload: a list of sections is sent as a form, a
// string as JSON.
void WebRequestMgr::Post(const std::string& serverURL, std::vector<http::MultipartFormSection> lstformData,
                         RequestCallback actionResult, int32_t timeout) {
    StartRoutine(std::make_shared<PostAsyn>(serverURL, std::move(lstformData), std::move(actionResult), timeout));
}

void WebRequestMgr::Post(const std::string& serverURL, const std::string& json, RequestCallback actionResult, int32_t timeout) {
    StartRoutine(std::make_shared<JsonPostAsyn>(serverURL, json, std::move(actionResult), timeout));
}

// The bytes are taken by value and moved into the routine, so a caller that passes a temporary or
// moves its buffer avoids a copy at this step.
void WebRequestMgr::UploadByPut(const std::string& url, std::vector<uint8_t> contentBytes, BoolCallback actionResult) {
    StartRoutine(std::make_shared<UploadByPutAsyn>(url, std::move(contentBytes), std::string(), std::move(actionResult)));
}

// Builds the JSON request without sending it. The caller sends it, for example through
// sendRequest, and disposes of it afterwards.
std::shared_ptr<WebRequest> WebRequestMgr::GetPost(const std::string& serverURL, const std::string& json, int32_t timeout) {
    auto w = WebRequest::Post(Uri::Parse(serverURL), json);
    if (timeout > 0) w->set_timeout(timeout);
    // Replace the form-encoded body the client built with the UTF-8 bytes as JSON.
    w->set_requestBody(std::make_shared<http::RawRequestBody>(Bytes(json), "application/json"));
    w->SetRequestHeader("Content-Type", "application/json");
    return w;
}

// Only creates the routine. Nothing is sent until the caller starts it, since the send happens in
// the first MoveNext; w must not be null by then.
std::shared_ptr<engine::IEnumerator> WebRequestMgr::sendRequest(std::shared_ptr<WebRequest> w) {
    return std::make_shared<ReadTestRoutine>(std::move(w));
}

}  // namespace Halcyra::Core
