#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>

enum class Answer {
    Valid,
    Invalid,
    Unknown,
    Status500,
    Close,
    Reset,
    Stall,
    Slow,
    // Hostile answers, each meant to test one defence of the client.
    Huge,      // a body of hundreds of megabytes
    Endless,   // a chunked body that never ends
    Trickle,   // one byte every 1.5 s
    CrLfCode,  // a valid verdict whose status code holds CR LF, commas and a formula
    Reason500, // a 500 whose reason phrase is a verdict marker
};

// The address prefix that asks for the answer ("status500", "reset", ...).
const char* AnswerName(Answer answer);
// Anything but a verdict: a 500, a dropped or stalled connection, a dripped answer.
bool IsFault(Answer answer);

// Decides how an address is answered: by its local part's prefix, else by a stable hash or, with
// a fault mix, by a seeded random draw. Safe to call from any request thread.
class AnswerPlan {
public:
    explicit AnswerPlan(std::optional<unsigned> faultMixSeed);
    Answer decide(const std::string& address);

private:
    std::mutex mutex_;
    std::map<std::string, int> asked_; // requests so far per flaky address
    std::optional<std::mt19937> mix_;
};
