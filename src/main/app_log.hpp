// The application log lives with the platform services so that every module
// can write to it.
#pragma once

#include "platform/app_log.hpp"
