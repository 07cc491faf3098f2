#pragma once
// An object that is costly to make and to drop, lent to one user at a time
// on each thread: the user borrows the thread's kept object, or gets one of
// its own while the kept one is lent out (a use inside another) or when it
// must not borrow. The borrower hands the kept object back as the next one
// must find it (its destructor blanks what it set, before the loan ends).
//
// Tag tells apart two kinds of users that lend objects of the same type.
#include <memory>

namespace kxdb {

template <typename T, typename Tag = T>
class TKXDBThreadLent {
public:
    explicit TKXDBThreadLent(bool mayBorrow = true) {
        if (mayBorrow && !InUse()) {
            InUse() = true;
            object_ = &Kept();
        } else {
            own_ = std::make_unique<T>();
            object_ = own_.get();
        }
    }
    ~TKXDBThreadLent() {
        if (!own_) InUse() = false;
    }
    TKXDBThreadLent(const TKXDBThreadLent&) = delete;
    TKXDBThreadLent& operator=(const TKXDBThreadLent&) = delete;

    // Whether this is the thread's kept object (to be blanked when done).
    bool Borrowed() const { return own_ == nullptr; }
    T& Get() { return *object_; }

private:
    static T& Kept() {
        thread_local T kept{};
        return kept;
    }
    static bool& InUse() {
        thread_local bool inUse = false;
        return inUse;
    }

    T* object_ = nullptr;
    std::unique_ptr<T> own_;
};

}  // namespace kxdb
