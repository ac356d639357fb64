#pragma once

#include <QString>

// The URLs of the command line: which are taken, and how they are shown.

// Whether text is a service URL the program takes: http:// or https:// with a host.
bool IsServiceUrl(const QString& text);

// Whether text is a proxy the program takes: http://, https://, socks5:// or socks5h:// with a
// host, or a host (and port) alone, which libcurl reads as http://.
bool IsProxyUrl(const QString& text);

// A URL (or a proxy without its scheme) as it may be shown: the user information is hidden,
// "http://user:secret@host" becomes "http://user:***@host", and "http://token@host", whose only
// part may be a secret, "http://***@host".
QString HideUserInfo(const QString& url);

// Text that may hold URLs anywhere (a command line): each "scheme://...@" in it shown as
// HideUserInfo shows it.
QString HideUserInfoInText(const QString& text);
