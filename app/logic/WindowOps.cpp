#include "WindowOps.h"

#include "Main.h"

SpinRange spinRange(Ctl spin) {
    switch (spin) {
    case Ctl::SpinEdit1:
        return {0, 10};
    case Ctl::SpinEdit2:
    case Ctl::seRequestRetries:
        return {1, 4096};
    default:
        return {0, 0};
    }
}

WindowOps::WindowOps()
    : handoffs_([this] { wakeMainThread(); },
                [this](const char* what) {
                    if (form_)
                        form_->ReportError(QString::fromUtf8(what));
                }) {}

WindowOps::~WindowOps() = default;
