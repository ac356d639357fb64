#include "QuotaCheck.h"

#include "ApiUrl.h"
#include "Main.h"
#include "Parameters.h"
#include "RequestClient.h"
#include "UsefulTools.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

const QString invalidKeyMessage = QStringLiteral("An invalid API key has been set! Please recheck!");

// Sends the request on a helper thread and keeps the window processing its events meanwhile,
// so repaint, the other controls and the workers' hand-offs go on while the answer is awaited.
HttpResult getWhilePumping(const HttpRequest& request, const std::function<void()>& pump) {
    HttpResult result;
    std::atomic<bool> done = false;
    // A jthread, so that a pump that throws still waits for the request before leaving.
    std::jthread requestThread([&] {
        try {
            result = HttpGet(request);
        } catch (const std::exception& e) {
            result.kind = FailureKind::Other;
            result.message = QString::fromUtf8(e.what());
        }
        done = true;
    });
    while (!done) {
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    requestThread.join();
    return result;
}

// Restores the quota button on every way out of the handler.
class QuotaButtonBusy {
public:
    explicit QuotaButtonBusy(WindowOps& ops) : ops_(ops) {
        ops_.setText(Ctl::btnCheckQuota, QStringLiteral("Please hold..."));
        ops_.setEnabled(Ctl::btnCheckQuota, false);
    }
    ~QuotaButtonBusy() {
        ops_.setText(Ctl::btnCheckQuota, QStringLiteral("Check quota"));
        ops_.setEnabled(Ctl::btnCheckQuota, true);
    }
    QuotaButtonBusy(const QuotaButtonBusy&) = delete;
    QuotaButtonBusy& operator=(const QuotaButtonBusy&) = delete;

private:
    WindowOps& ops_;
};

} // namespace

HttpResult AskQuota(const QString& apiUrl, const QString& apiKey, const std::function<void()>& pump,
                    const ClientOptions& options, int connectTimeoutMs) {
    HttpRequest request;
    request.url = QuotaUrl(apiUrl, apiKey);
    request.readTimeoutMs = 30000;
    request.connectTimeoutMs = connectTimeoutMs;
    request.headers = {{"Content-Type", "application/json"}, {"Pragma", "no-cache"}};
    request.options = options;
    return getWhilePumping(request, pump);
}

std::optional<int> QuotaOfAnswer(const HttpResult& answer) {
    if (answer.kind == FailureKind::None && !answer.body.contains(QStringLiteral("\"InvalidToken\"")))
        return ReadQuota(answer.body);
    return std::nullopt;
}

std::optional<int> RequestQuota(const QString& apiUrl, const QString& apiKey, const std::function<void()>& pump,
                                const ClientOptions& options) {
    // Every failure of the request or its reading counts as an invalid key.
    return QuotaOfAnswer(AskQuota(apiUrl, apiKey, pump, options, 120000));
}

QString QuotaMessage(const std::optional<int>& quota) {
    return quota ? QStringLiteral("Remaining quota for API Key is ") + QString::number(*quota) : invalidKeyMessage;
}

void TForm1::btnCheckQuotaClick() {
    // The saved key and URL count, not the boxes: a new key is used once it has been saved.
    const SavedApiAccess saved = ReadSavedApiAccess(settingsPath_);
    QuotaButtonBusy busy(ops_);
    ops_.showMessage(QuotaMessage(RequestQuota(
        saved.url, saved.key, [this] { ops_.pump(); }, engine_.clientOptions)));
}

void TForm1::Image1Click() {
    ops_.openUrl(QStringLiteral("http://" RAVELMONT_HELP_HOST "/windowsclient.pdf"));
}

void TForm1::Image2Click() {
    ops_.openUrl(QStringLiteral("http://" RAVELMONT_HELP_HOST "/freetrial/home.php"));
}

void TForm1::Image3Click() {
    ops_.openUrl(QStringLiteral("https://" RAVELMONT_RESELLER_HOST "/member/signup"));
}
