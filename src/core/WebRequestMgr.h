#pragma once
// The web-request service for the game module: one persistent component ("WebRequestMgr") whose
// operations each build one HTTP request, send it from a routine running on the component, hand the
// result to the caller's callback on a later frame and dispose of the request.
//
// Every operation returns at once; its routine's first step (building and sending) runs inside the
// call. Callbacks (`actionResult`, each may be empty) run on the main thread; a finished request
// handed to a callback is disposed as soon as the callback returns. There is no queue, retry or limit.
//
// URL text: Get, GetTexture, GetText, GetAssetBundle, both Post, UploadByPut and GetPost parse it as
// an absolute URL first. A text the parser rejects ends that routine at once: the error goes to the
// engine log as an exception (the routine host's report) and the callback is not called; GetPost
// raises engine::UriFormatException to its caller. DownloadFile and GetAudioClip hand the text to the
// client as given; a bad URL then comes back as the network-error flag.
//
// Error lines (engine log, error level): "WebRequestMgr" + the operation's text + the URL, for
// GetTexture (null texture), GetText (empty text), GetAssetBundle (null bundle) and GetAudioClip
// (either error flag; no callback then).
//
// An exception from a callback ends its routine (logged by the routine host); the request is disposed
// first. Disposing a routine object while it waits disposes its request (not for sendRequest).
//
// Threads: main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Audio.h"
#include "platform/engine/Object.h"
#include "platform/engine/Resources.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Texture.h"
#include "platform/http/WebRequest.h"

namespace Halcyra::Core {

class WebRequestMgr : public engine::Component {
public:
    using RequestCallback = std::function<void(const std::shared_ptr<http::WebRequest>&)>;
    using TextureCallback = std::function<void(const std::shared_ptr<engine::Texture2D>&)>;
    using TextCallback = std::function<void(const std::string&)>;
    // The bundle the bundle layer's loader built (BundleReceiver.h), or null.
    using AssetBundleCallback = std::function<void(const std::shared_ptr<engine::Asset>&)>;
    using AudioClipCallback = std::function<void(const std::shared_ptr<engine::AudioClip>&)>;
    using BoolCallback = std::function<void(bool)>;

    // The current engine's one component (engine/InstanceSlot.h); made (on a new persistent object
    // "WebRequestMgr") when there is none or its object has been destroyed.
    static WebRequestMgr* Instance();

    // GET, body buffered; the callback gets the finished request whatever its flags. `timeout` in
    // seconds, applied when > 0.
    void Get(const std::string& url, RequestCallback actionResult, int32_t timeout);
    // GET of the URL text as given, body written to `downloadFilePathAndName` (replaced only by a
    // download that ended with neither error flag); the callback gets the finished request.
    void DownloadFile(const std::string& url, const std::string& downloadFilePathAndName, RequestCallback actionResult);
    // The downloaded texture, or null (either flag, or no decodable image) with an error line.
    void GetTexture(const std::string& url, TextureCallback actionResult);
    // The body as text whatever the flags; an error line when it is empty.
    void GetText(const std::string& url, TextCallback actionResult);
    // The bundle loaded from the downloaded bytes, or null (either flag, no bundle) with an error line.
    void GetAssetBundle(const std::string& url, AssetBundleCallback actionResult);
    // The clip, called back only when neither flag is set; otherwise an error line and no callback.
    void GetAudioClip(const std::string& url, AudioClipCallback actionResult, http::AudioType audioType);
    // POST of a multipart form; the callback gets the finished request.
    void Post(const std::string& serverURL, std::vector<http::MultipartFormSection> lstformData, RequestCallback actionResult,
              int32_t timeout);
    // POST of `json` (UTF-8) as application/json; the callback gets the finished request.
    void Post(const std::string& serverURL, const std::string& json, RequestCallback actionResult, int32_t timeout);
    // PUT of `contentBytes` with no Content-Type header; the callback gets true when neither flag is set.
    void UploadByPut(const std::string& url, std::vector<uint8_t> contentBytes, BoolCallback actionResult);
    // A POST of `json` (UTF-8, application/json), built and not sent; the caller sends and disposes it.
    std::shared_ptr<http::WebRequest> GetPost(const std::string& serverURL, const std::string& json, int32_t timeout);
    // A routine, not started, that sends `w`, waits, and logs "###readTest finish  ret is " + body.
    std::shared_ptr<engine::IEnumerator> sendRequest(std::shared_ptr<http::WebRequest> w);
};

}  // namespace Halcyra::Core
