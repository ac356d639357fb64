#pragma once

#include <QString>

#include <vector>

// A loopback listener that never accepts and whose backlog is already full, so a further connect
// gets no answer at all: the way to make a connect time out without leaving the machine.
class BlockedListener {
public:
    BlockedListener();
    ~BlockedListener();
    BlockedListener(const BlockedListener&) = delete;
    BlockedListener& operator=(const BlockedListener&) = delete;

    QString baseUrl() const;

private:
    void release();

    int listener_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};
