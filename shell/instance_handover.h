// A program with one running instance per lock: the start that takes the lock runs, a start
// that finds it held hands its command line to the running instance's DDE service.
#pragma once

#include "platform/instance_lock.h"

#include <string>

enum class InstanceStart { kFirst, kHandedOver, kFailed };

// Takes the lock; while another instance holds it, hands the command line to that instance's
// service instead (raising its frame, registered as frameName), trying again until handOverMs
// have passed: a first instance still starting serves no line yet, and a hung one never
// answers. kFailed with the reason in error.
InstanceStart Take_Instance(platform::InstanceLock &lock, const std::string &lockName,
                            const std::string &frameName, const std::string &service,
                            const std::string &commandLine, std::string &error, int handOverMs);
