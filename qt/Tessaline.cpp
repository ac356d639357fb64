// Program entry: the application object, the HTTP client's one-time set-up, the main window.

#include "Main.h"
#include "NoCoreDumps.h"
#include "QtApplicationIdentity.h"
#include "QtWindow.h"
#include "RequestClient.h"

#include <QApplication>
#include <cstdio>
#include <cstring>

namespace {

const char helpText[] =
    "Usage: Tessaline [--help] [--version] [Qt options]\n"
    "The Ravelmont window: verifies the e-mail addresses of a list through the verification service.\n"
    "\n"
    "Installed, it keeps its settings in $XDG_CONFIG_HOME/Ravelmont/Tessaline.ini (~/.config by\n"
    "default) and writes its result files into the result folder shown on the Parameters page\n"
    "(~/Documents/Ravelmont unless another is chosen there). Run from a folder of its own (portable),\n"
    "it keeps both beside itself.\n"
    "\n"
    "  --help      show this text and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "ravelmont-verify makes the same run from the command line; see ravelmont-verify --help.\n";

// --help and --version are answered before the toolkit starts: without a display, and writing
// nothing. Gives the exit status, or -1 when the window is to open.
int answerWithoutWindow(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* text = nullptr;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            text = helpText;
        else if (std::strcmp(argv[i], "--version") == 0)
            text = "Tessaline (Ravelmont) " RAVELMONT_VERSION "\n";
        if (text)
            return std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    if (const int status = answerWithoutWindow(argc, argv); status >= 0)
        return status;
    ForbidCoreDumps();
    QApplication app(argc, argv);
    SetApplicationIdentity();
    InitHttpClient();

    QtWindow window;
    TForm1 form(window, QCoreApplication::applicationFilePath());
    window.attach(&form);
    form.Dispatch([&form] { form.FormCreate(); });
    window.show();
    const int exitCode = QApplication::exec();
    form.Dispatch([&form] { form.FormDestroy(); });
    // Nothing may reach the form once it is gone.
    window.attach(nullptr);
    return exitCode;
}
