#pragma once

#include <QChar>
#include <QString>

// The separator a time format puts after its hours ("HH:mm" gives ':', "H.mm" '.'); ':' when the
// hours are followed by a blank or a word ("HH 'h' mm"). Quoted text is no part of the format.
QChar TimeSeparatorOf(const QString& timeFormat);
