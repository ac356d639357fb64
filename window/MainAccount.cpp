#include "Main.h"
#include "Parameters.h"
#include "QuotaRequest.h"

namespace {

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

void TForm1::btnCheckQuotaClick() {
    // The saved key and URL count, not the boxes: a new key is used once it has been saved.
    const SavedApiAccess saved = ReadSavedApiAccess(settingsPath_);
    QuotaButtonBusy busy(ops_);
    ops_.showMessage(QuotaMessage(RequestQuota(
        saved.url, saved.key, [this] { ops_.pump(); }, clientOptions)));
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
