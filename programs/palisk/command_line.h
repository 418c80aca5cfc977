// The command line that Palisk hands its start-up file: the arguments joined so that the
// Windows rules (platform::split_command_line) give the same words back.
#pragma once

#include <string>
#include <vector>

std::string JoinArguments(const std::vector<std::string> &arguments);
