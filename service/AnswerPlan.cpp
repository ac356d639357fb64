/*
 * Picks the answer for an address in a fixed order: a table prefix of the lowercased local part
 * wins, then a flaky count, then the seeded mix if there is one, and last a hash of the address.
 * The same table gives the name of an answer. Between calls only the flaky counters and the random
 * generator change, and decide touches both under the mutex.
 */
#include "AnswerPlan.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <utility>

namespace {

// No prefix here begins another, so the order of the rows does not affect which one matches.
const std::pair<const char*, Answer> prefixes[] = {
    {"invalid", Answer::Invalid},     {"valid", Answer::Valid},     {"unknown", Answer::Unknown},
    {"status500", Answer::Status500}, {"close", Answer::Close},     {"reset", Answer::Reset},
    {"stall", Answer::Stall},         {"slow", Answer::Slow},       {"huge", Answer::Huge},
    {"endless", Answer::Endless},     {"trickle", Answer::Trickle}, {"crlfcode", Answer::CrLfCode},
    {"reason500", Answer::Reason500},
};

// FNV-1a: the same address gets the same verdict in every run.
Answer byHash(const std::string& address) {
    std::uint32_t hash = 2166136261u;
    for (const unsigned char c : address)
        hash = (hash ^ c) * 16777619u;
    // Buckets 0 to 6 are valid, 7 and 8 invalid, 9 unknown.
    const std::uint32_t bucket = hash % 10;
    return bucket < 7 ? Answer::Valid : bucket < 9 ? Answer::Invalid : Answer::Unknown;
}

// "flaky<N>..." gives N, anything else nothing.
std::optional<int> flakyCount(const std::string& local) {
    if (local.rfind("flaky", 0) != 0)
        return std::nullopt;
    size_t end = 5;
    // At most four digits are read, which keeps stoi in range: flaky12x gives 12, flaky12345 gives
    // 1234, and plain flaky gives 0, so it is valid from the first request.
    while (end < local.size() && end < 9 && std::isdigit(static_cast<unsigned char>(local[end])))
        ++end;
    return end == 5 ? 0 : std::stoi(local.substr(5, end - 5));
}

} // namespace

const char* AnswerName(Answer answer) {
    for (const auto& [name, named] : prefixes)
        if (named == answer)
            return name;
    return "?";
}

bool IsFault(Answer answer) {
    return answer != Answer::Valid && answer != Answer::Invalid && answer != Answer::Unknown;
}

AnswerPlan::AnswerPlan(std::optional<unsigned> faultMixSeed) {
    if (faultMixSeed)
        mix_.emplace(*faultMixSeed);
}

Answer AnswerPlan::decide(const std::string& address) {
    std::string local = address.substr(0, address.find('@'));
    std::transform(local.begin(), local.end(), local.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const auto& [prefix, answer] : prefixes) {
        if (local.rfind(prefix, 0) == 0)
            return answer;
    }
    const std::lock_guard lock(mutex_);
    // With flaky2 the first two requests count 1 and 2 and get unknown, the third counts 3 and
    // gets valid. The count belongs to the address as sent, so spellings that differ in letter
    // case count apart.
    if (const std::optional<int> unknownAsks = flakyCount(local))
        return ++asked_[address] <= *unknownAsks ? Answer::Unknown : Answer::Valid;
    if (mix_) {
        // Six in ten good answers, the rest spread over the five faults.
        const unsigned draw = std::uniform_int_distribution<unsigned>(0, 99)(*mix_);
        // Draws 60 to 99 form five groups of eight: 60 to 67 give index 0, 75 gives 1, 99 gives 4.
        // A lower draw falls through to the hash.
        if (draw >= 60) {
            constexpr Answer faults[] = {Answer::Status500, Answer::Close, Answer::Reset, Answer::Stall, Answer::Slow};
            return faults[(draw - 60) / 8];
        }
    }
    return byHash(address);
}
