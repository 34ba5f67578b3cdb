// What the system printed through DebugPrint, for tests to read.
#pragma once

#include <string>

namespace host {

const std::string& CapturedDebugLog();
void ClearDebugLog();

}  // namespace host
