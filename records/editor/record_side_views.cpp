/*
 * Holds the program's one table of factories, created empty on first use.
 */
#include "records/editor/record_side_views.h"

namespace kx {

RecordSideViews& SideViews() {
    static RecordSideViews views;
    return views;
}

}  // namespace kx
