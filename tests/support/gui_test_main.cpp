#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Qt's file dialog keeps its last folder in the user's configuration; the tests keep theirs
    // apart, so that no run depends on another or touches the user's own.
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
    // An offscreen screen of an ordinary desktop, 1280 x 1024 at 96 dots per inch (the platform's
    // own is 800 x 600, smaller than the window), or of the size RAVELMONT_TEST_SCREEN gives ("1024x768").
    const QStringList size = qEnvironmentVariable("RAVELMONT_TEST_SCREEN", QStringLiteral("1280x1024")).split(u'x');
    if (size.size() != 2)
        return 1;
    QFile screen(configHome.filePath(QStringLiteral("screen.json")));
    const QString json = QStringLiteral(R"({"screens": [{"name": "Screen", "x": 0, "y": 0, "width": %1, "height": %2,
                         "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                             .arg(size.at(0).toInt())
                             .arg(size.at(1).toInt());
    if (!screen.open(QIODevice::WriteOnly) || screen.write(json.toUtf8()) < 0)
        return 1;
    screen.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screen.fileName().toLocal8Bit());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
