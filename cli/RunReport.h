#pragma once

#include <QString>
#include <QStringList>

// The well-formed addresses among the lines, as the launcher picks them out.
int CountAddresses(const QStringList& lines);

// The end of a run in one line for people, and as JSON for scripts.
struct RunSummary {
    QString outcome; // "completed", "stopped", "service failed", "write failed"
    int exitStatus = 0;
    int addresses = 0;
    int valid = 0;
    int invalid = 0;
    int unknown = 0;
    int failedRequests = 0;
    int passes = 0;
    qint64 elapsedMs = 0;
    QString outDir;

    // "completed in 0:00:04: 3 valid, 2 invalid, 1 unknown of 6 addresses, 2 passes"
    QString line() const;
    QByteArray json() const;
};
