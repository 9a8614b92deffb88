// The resource update: set-up, version request, manifest update, downloads, progress and dialogs.
#include <cfenv>
#include <cmath>

#include "assets/AssetMgr.h"
#include "assets/AssetMgrState.h"
#include "assets/UpdateScreen.h"
#include "assets/Updater.h"
#include "core/Log.h"
#include "core/MessageBox.h"
#include "core/Tools.h"
#include "platform/bundles/BundlePackage.h"
#include "platform/base/LogEscape.h"

namespace Halcyra::Core {
namespace {

// Two decimals, midpoints to the even neighbour (the quotient scaled by 100 and rounded).
double RoundTwoDecimalsToEven(double value) {
    // The rounding mode is state of the whole thread, and nearbyint obeys it. It is set for this
    // one call and then put back, so that other arithmetic keeps its mode.
    const int previous = std::fegetround();
    std::fesetround(FE_TONEAREST);
    // 0.125 scales to 12.5 and gives 0.12, while 0.375 scales to 37.5 and gives 0.38.
    const double rounded = std::nearbyint(value * 100.0) / 100.0;
    std::fesetround(previous);
    return rounded;
}

// A sink call that throws inside a downloader callback ends the run once the downloader has ended;
// until then the callbacks make no further sink calls.
struct CallbackFault {
    // Null until a sink call throws. It keeps the first exception, because the callbacks return
    // early once it is set.
    std::exception_ptr error;
};

}  // namespace

void Updater::StartUpdate(std::shared_ptr<IUpdater> updater, MessageBoxMgrBase* boxMgrBase) {
    // The caller gets no task to await, so the end of the update reaches it through the sink.
    tasks::Forget(AssetMgr::UpdatePackage(mainPackageName, std::move(updater), boxMgrBase));
}

void Updater::StartUpdate() {
    UpdateScreen* screen = nullptr;
    // Takes the first active and enabled screen in root order. The inner break leaves just the
    // component loop, hence the second test of screen.
    for (auto& root : engine::Current().rootObjects()) {
        for (auto* found : root->GetComponentsInChildren<UpdateScreen>())
            if (found->isActiveAndEnabled()) {
                screen = found;
                break;
            }
        if (screen) break;
    }
    if (!screen) {
        Log::PrintError("Updater.StartUpdate: no active UpdateScreen is loaded");
        return;
    }
    screen->sceneName = gameScene;
    // The shared pointer keeps the screen object alive while the update is suspended. The null box
    // manager makes UpdatePackage use the default one.
    StartUpdate(std::static_pointer_cast<UpdateScreen>(screen->shared_from_this()), nullptr);
}

// Bytes decide when their total is known, otherwise files do, and with neither the work counts as
// done. 1 of 3 bytes gives 0.33; no byte total and 1 of 4 files gives 0.25. Rounding can show 1
// early: 996 of 1000 bytes gives 1.0.
float AssetMgr::ProgressValue(int64_t doneBytes, int64_t totalBytes, int doneFiles, int totalFiles) {
    double share;
    if (totalBytes > 0)
        share = static_cast<double>(doneBytes) / static_cast<double>(totalBytes);
    else
        share = totalFiles > 0 ? static_cast<double>(doneFiles) / static_cast<double>(totalFiles) : 1.0;
    return static_cast<float>(RoundTwoDecimalsToEven(share));
}

tasks::Task<void> AssetMgr::UpdatePackage(std::string packageName, std::shared_ptr<IUpdater> updater, MessageBoxMgrBase* msgBox) {
    co_await SetUpPackage(packageName);
    MessageBoxMgrBase* boxMgr = msgBox ? msgBox : &MessageBoxMgr::Inst();
    MessageBox::Dispose();
    Log::Print(std::string("UpdatePackage: Updater.Mode: ") + Updater::UpdateModeName(Updater::Mode()));

    bundles::BundlePackage& package = RequirePackage(packageName);
    // One writer per cache: once the manifest update or the downloader has taken the cache's lock, the
    // run keeps it until its end, so that no other process writes between them; a dialog waiting for
    // the player holds no lock.
    auto writerHold = package.HoldCacheWriter();
    auto versionOp = package.RequestPackageVersion(true, 60);
    Log::Print(std::string("UpdatePackage: updatePackageVersionOp.Status: ") + bundles::StatusName(versionOp->Status()));
    co_await versionOp->Task();
    Log::Print(std::string("UpdatePackage: updatePackageVersionOp.Status: ") + bundles::StatusName(versionOp->Status()));

    std::optional<std::string> serverError;
    std::string version;
    if (versionOp->Status() != bundles::OperationStatus::Succeeded) {
        serverError = versionOp->Error();
    } else {
        version = versionOp->PackageVersion();
        auto manifestOp = package.UpdatePackageManifest(version, 60);
        co_await manifestOp->Task();
        if (manifestOp->Status() != bundles::OperationStatus::Succeeded)
            serverError = manifestOp->Error().empty() ? versionOp->Error() : manifestOp->Error();
    }
    if (serverError) {
        writerHold.reset();
        auto answer = co_await MessageBoxHelper::TillClose(boxMgr, "错误", "无法获取服务器资源信息：" + *serverError, "返回", "退出");
        if (answer.getResult) {
            if (updater) updater->OnUpdateFinish(false);
        } else {
            Updater::Quit();
        }
        co_return;
    }

    if (updater) updater->OnVersion(version);
    state().mVersion = version;
    Log::Print("UpdatePackage2: version: " + engine::EscapeForLog(version) + " Updater.Mode: " +
               Updater::UpdateModeName(Updater::Mode()));

    if (Updater::Mode() == Updater::UpdateMode::Remote) {
        auto downloader = package.CreateBundleDownloader(10, 3, 60);
        if (downloader->TotalDownloadCount() != 0) {
            Log::Print("UpdatePackage: downloader.TotalDownloadCount: " + std::to_string(downloader->TotalDownloadCount()));
            const int totalDownloadCount = downloader->TotalDownloadCount();
            const int64_t totalDownloadBytes = downloader->TotalDownloadBytes();
            auto fault = std::make_shared<CallbackFault>();
            downloader->DownloadUpdateCallback = [updater, fault, totalDownloadCount,
                                                  totalDownloadBytes](const bundles::DownloadUpdateData& d) {
                if (fault->error) return;
                try {
                    if (updater) {
                        updater->OnProgress(ProgressValue(d.currentDownloadBytes, totalDownloadBytes, d.currentDownloadCount,
                                                          totalDownloadCount));
                        MessageData data;
                        data.Set("currentDownloadCount", std::to_string(d.currentDownloadCount));
                        data.Set("totalDownloadCount", std::to_string(totalDownloadCount));
                        data.Set("currentDownloadBytes", Tools::GetDisplaySize(static_cast<float>(d.currentDownloadBytes)));
                        data.Set("totalDownloadBytes", Tools::GetDisplaySize(static_cast<float>(totalDownloadBytes)));
                        updater->OnMessage(MSG_DOWNLOADING, std::move(data));
                    }
                    Log::Print("###asset UpdatePackage: downloader.DownloadUpdateCallback: " + std::to_string(d.currentDownloadCount) +
                               " " + std::to_string(d.currentDownloadBytes) + " " + std::to_string(totalDownloadBytes));
                } catch (...) {
                    fault->error = std::current_exception();
                }
            };
            downloader->DownloadErrorCallback = [updater, fault](const bundles::DownloadErrorData& e) {
                if (fault->error) return;
                try {
                    if (updater) updater->OnMessage(MSG_DOWNLOAD_ERROR, MessageData{{"fileName", e.fileName}, {"errorInfo", e.errorInfo}});
                } catch (...) {
                    fault->error = std::current_exception();
                }
                Log::PrintError("下载" + engine::EscapeForLog(e.fileName) + "失败：" + engine::EscapeForLog(e.errorInfo));
            };
            downloader->BeginDownload();
            co_await downloader->Task();
            downloader->DownloadUpdateCallback = nullptr;
            downloader->DownloadErrorCallback = nullptr;
            if (fault->error) std::rethrow_exception(fault->error);
            if (downloader->Status() != bundles::OperationStatus::Succeeded) {
                writerHold.reset();
                auto answer = co_await MessageBoxHelper::TillClose(boxMgr, "错误", "下载失败：" + downloader->Error(), "返回", "退出");
                if (updater) updater->OnUpdateFinish(false);
                if (!answer.getResult) Updater::Quit();
                co_return;
            }
        }
    }

    if (updater) {
        updater->OnProgress(1.0f);
        updater->OnMessage(MSG_DOWNLOAD_COMPLETE, MessageData());
        updater->OnUpdateFinish(true);
    }
}

}  // namespace Halcyra::Core
