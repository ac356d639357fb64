#pragma once

#include <optional>
#include <string>

// What a request of the wire form asks: <base path>/CheckEmail/<key>/<address or TokenInfo>.
struct CheckRequest {
    std::string key;
    std::string address; // an address, or "TokenInfo"
};

// The request a path makes: its last three segments, whatever the base path before them holds,
// "CheckEmail" segments too. Nothing when the path has no such end.
std::optional<CheckRequest> ParseCheckPath(const std::string& path);

// The path as it may be logged. In a request of the wire form only the key is masked; in any
// other path every segment after a "CheckEmail" one, since one of them may hold the key.
std::string MaskedPath(const std::string& path);
