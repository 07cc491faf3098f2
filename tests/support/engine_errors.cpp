/*
 * Turns an engine error raised by an action into its code; other exceptions pass through.
 */
#include "support/engine_errors.h"

namespace kxtest {

std::uint16_t CodeOf(const std::function<void()>& action, kxdb::TKXDBErrorContext* raised) {
    try {
        action();
    } catch (const kxdb::EKXDBEngineError& e) {
        if (raised) *raised = e.Context();
        return e.ErrorCode();
    }
    return 0;
}

}  // namespace kxtest
