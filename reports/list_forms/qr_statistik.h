#pragma once
// The statistics lists: counts per class with their sums per school form,
// and the counts by birth year, nationality, birth month and first name.
// The list routine opens the shared query as a grouped statement (one row a
// class, a class and value, or a value); the forms print the rows, work out
// the foreign pupils, suppress zeros and sum the school forms.
//
// Sums restart with each school form: they are cleared when the run starts
// and after a school form's footer printed, never when the school form's
// header is printed again at the top of a further page.
#include <array>

#include "reports/list_forms/list_form.h"
#include "reports/list_forms/list_form_handlers.h"

namespace kx {

// The class statistics (A4 landscape): sex, nationality, religion,
// religious education, support and resettlers per class; zeros print "-".
class TfrmQRStatistik : public TListForm {
public:
    explicit TfrmQRStatistik(kxplatform::TDataSet* rows);
    // Boys, girls, German, foreign, EV, RK, IS, SO, none, TEV, TRK, TEU, TO,
    // resettlers, courses of any other code.
    std::array<int, 15> ColumnSums{};
};

// The class overview: numbered classes; zeros print nothing.
class TfrmQRStatistikA : public TListForm {
public:
    explicit TfrmQRStatistikA(kxplatform::TDataSet* rows);
    // Pupils, boys, German, EV, RK, IS, SO, girls, none.
    std::array<int, 9> FormSums{};
    TRowCounter RowCounter;
};

// The textbook-lending participants per class.
class TfrmQRStatistikLMA : public TListForm {
public:
    explicit TfrmQRStatistikLMA(kxplatform::TDataSet* rows);
    int SumTN = 0;
    TRowCounter RowCounter;
};

// The school-career recommendations per class.
class TfrmQRStatistikSLE : public TListForm {
public:
    explicit TfrmQRStatistikSLE(kxplatform::TDataSet* rows);
    std::array<int, 4> Sums{};  // HS, RS, GY, GE
    TRowCounter RowCounter;
};

// Birth years per class, three columns a page.
class TfrmQRJahrgang : public TListForm {
public:
    explicit TfrmQRJahrgang(kxplatform::TDataSet* rows);
};

// Nationalities per class, three columns a page; an empty one as "<???>".
class TfrmQRStaat : public TListForm {
public:
    explicit TfrmQRStaat(kxplatform::TDataSet* rows);
};

// Birth months with their German names.
class TfrmQRGeburtsmonate : public TListForm {
public:
    explicit TfrmQRGeburtsmonate(kxplatform::TDataSet* rows);
};

// First names by sex, the most frequent first.
class TfrmQRVornamen : public TListForm {
public:
    explicit TfrmQRVornamen(kxplatform::TDataSet* rows);
};

// "Januar" to "Dezember" for 1 to 12; nothing for any other number.
QString GermanMonthName(int month);

}  // namespace kx
