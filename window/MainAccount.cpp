#include "Main.h"
#include "Parameters.h"
#include "QuotaRequest.h"

void TForm1::btnCheckQuotaClick() {
    // Asked with an empty key in its place, the service would answer for no one's key.
    if (savedKeyUnreadable_) {
        ops_.showMessage(unreadableKeyText() + QStringLiteral(".\n\nType the key on the Parameters page and press "
                                                              "Save API key, then check again."));
        return;
    }
    // The saved key and URL count, not the boxes: a new key is used once it has been saved.
    const SavedApiAccess saved = ReadSavedApiAccess(settingsPath_);
    ops_.setText(Ctl::btnCheckQuota, QStringLiteral("Please hold..."));
    ops_.setEnabled(Ctl::btnCheckQuota, false);
    // The answer comes back as an event; the window goes on meanwhile, and one closed before it
    // comes drops it.
    try {
        StartQuotaRequest(saved.url, saved.key, clientOptions, quotaReadTimeoutMs, inbox_.post(),
                          [this](const QuotaAnswer& answer) { quotaAnswered(answer); });
    } catch (...) {
        quotaButtonBack();
        throw;
    }
}

void TForm1::quotaAnswered(const QuotaAnswer& answer) {
    // The button stays busy while the box is up.
    Dispatch([&] { ops_.showMessage(QuotaMessage(answer)); });
    quotaButtonBack();
}

void TForm1::quotaButtonBack() {
    ops_.setText(Ctl::btnCheckQuota, QStringLiteral("Check quota"));
    ops_.setEnabled(Ctl::btnCheckQuota, true);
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
