#pragma once

#include "AnswerPlan.h"
#include "Options.h"
#include "StopSignal.h"

#include <httplib.h>

#include <string>

// Writes the verification answer (or the fault) chosen for an address.
void WriteAnswer(Answer answer, const std::string& address, const httplib::Request& request,
                 httplib::Response& response, StopSignal& stopSignal, const ServiceOptions& options);

// A JSON string literal of text.
std::string JsonString(const std::string& text);
