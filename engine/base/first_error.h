#pragma once
// Runs every step of a clean-up even when one fails, and raises the first
// failure afterwards.
#include <exception>

namespace kxdb {

class TKXDBFirstError {
public:
    template <typename Step>
    void Try(Step&& step) {
        try {
            step();
        } catch (...) {
            if (!error_) error_ = std::current_exception();
        }
    }
    bool Failed() const { return error_ != nullptr; }
    void Rethrow() {
        if (error_) std::rethrow_exception(error_);
    }

private:
    std::exception_ptr error_;
};

}  // namespace kxdb
