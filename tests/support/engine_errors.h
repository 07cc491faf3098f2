#pragma once
// Runs an action that is expected to raise an engine error.
#include <cstdint>
#include <functional>

#include "engine/base/errors.h"

namespace kxtest {

// The code of the engine error the action raised, 0 when it raised none; when
// raised is given it receives the error's context (left as it was when no
// error came).
std::uint16_t CodeOf(const std::function<void()>& action, kxdb::TKXDBErrorContext* raised = nullptr);

}  // namespace kxtest
