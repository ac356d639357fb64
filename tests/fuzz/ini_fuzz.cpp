// Reading any settings file, and writing one key into it: a written value reads back as it was
// and the other keys keep theirs.
#include "IniFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

const QString section = QStringLiteral("Parameters");
const QString keys[] = {QStringLiteral("UnknownRetries"), QStringLiteral("Maxthreads"),
                        QStringLiteral("ReadTimeout"),    QStringLiteral("APIUrl"),
                        QStringLiteral("APIKey"),         QStringLiteral("RequestRetries")};
const QString missing = QStringLiteral("<missing>");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fuzz.ini"));
    // The first byte picks the key to write; up to 48 bytes at the end are its value.
    const size_t valueSize = size > 1 ? std::min<size_t>(48, (size - 1) / 2) : 0;
    const QByteArray file(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0),
                          qsizetype(size - (size > 0 ? 1 : 0) - valueSize));
    QString value = QString::fromUtf8(reinterpret_cast<const char*>(data) + size - valueSize, qsizetype(valueSize));
    const QString& key = keys[size > 0 ? data[0] % 6 : 0];
    {
        QFile out(path);
        Require(out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(file) == file.size());
    }

    IniFile ini(path);
    QString before[6];
    for (int i = 0; i < 6; ++i)
        before[i] = ini.readString(section, keys[i], missing);
    ini.writeString(section, key, value);

    const IniFile reread(path);
    value.remove(u'\r');
    value.remove(u'\n');
    Require(reread.readString(section, key, missing) == value);
    Require(ini.readString(section, key, missing) == value);
    for (int i = 0; i < 6; ++i) {
        if (keys[i] != key)
            Require(reread.readString(section, keys[i], missing) == before[i]);
    }
    return 0;
}
