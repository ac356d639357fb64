#include "RequestPath.h"

#include "KeyBook.h"

#include <algorithm>
#include <vector>

namespace {

const std::string checkEmail = "CheckEmail";

// The segments between the slashes: "/a//b" gives "", "a", "", "b".
std::vector<std::string> segments(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', start)) {
        parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    parts.push_back(path.substr(start));
    return parts;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string path;
    for (size_t i = 0; i < parts.size(); ++i)
        path += (i == 0 ? "" : "/") + parts[i];
    return path;
}

// Whether the path ends in CheckEmail/<key>/<address>; the key may be empty, the address not.
bool isCheckRequest(const std::vector<std::string>& parts) {
    const size_t n = parts.size();
    return n >= 3 && parts[n - 3] == checkEmail && !parts[n - 1].empty();
}

// An empty segment holds nothing to hide, and stays empty so the path keeps its shape.
void mask(std::string& segment) {
    if (!segment.empty())
        segment = MaskKey(segment);
}

} // namespace

std::optional<CheckRequest> ParseCheckPath(const std::string& path) {
    const std::vector<std::string> parts = segments(path);
    if (!isCheckRequest(parts))
        return std::nullopt;
    return CheckRequest{parts[parts.size() - 2], parts.back()};
}

std::string MaskedPath(const std::string& path) {
    std::vector<std::string> parts = segments(path);
    if (isCheckRequest(parts)) {
        mask(parts[parts.size() - 2]);
        return joined(parts);
    }
    // A key holding a slash, a question mark or no address at all gives such a path: what follows
    // a "CheckEmail" segment cannot be told apart from the key.
    const auto first = std::find(parts.begin(), parts.end(), checkEmail);
    if (first != parts.end())
        std::for_each(first + 1, parts.end(), mask);
    return joined(parts);
}
