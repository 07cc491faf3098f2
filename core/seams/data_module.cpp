/*
 * Holds the installed data-module status as a plain pointer, without locking, and answers from a
 * constant "nothing open" object while it is null.
 */
#include "core/seams/data_module.h"

namespace kx {

namespace {
const FixedDataModuleStatus kNothingOpen;
const DataModuleStatus* gStatus = nullptr;
}  // namespace

const DataModuleStatus& DataModule() { return gStatus != nullptr ? *gStatus : kNothingOpen; }

const DataModuleStatus* SetDataModuleStatus(const DataModuleStatus* status) {
    const DataModuleStatus* previous = gStatus;
    gStatus = status;
    return previous;
}

}  // namespace kx
