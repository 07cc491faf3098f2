#pragma once
// The school database feature at the bottom of the records: the school
// tables (school_tables.h), the data module TdmData (dm_data.h) with the
// handlers of its pupil table, the dialogs that create and choose a school
// (frm_db_new.h, frm_db_select.h behind database_dialogs.h) and the
// built-in sample school.
//
// Its main-window commands, registered by InstallSchoolDbCommands:
//   btOeffnen, mnuSchuleOeffnen  choose and open a school
//                                (TdmData::SelectSchoolDatabase)
//   btSchuldaten                 the school's master data
//                                (ShowSchuldatenDialog)
class QWidget;

namespace kx {

class TMainCommands;
class TdmData;

// Registers the commands above; window is the parent of the dialogs.
void InstallSchoolDbCommands(TMainCommands& commands, TdmData& dm, QWidget* window);

}  // namespace kx
