// Program entry: the application object, the HTTP client's one-time set-up, the main window.

#include "Main.h"
#include "NoCoreDumps.h"
#include "QtApplicationIdentity.h"
#include "QtWindow.h"
#include "RequestClient.h"

#include <QApplication>

int main(int argc, char** argv) {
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
