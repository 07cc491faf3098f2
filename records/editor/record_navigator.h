#pragma once
// TRecordNavigator: first, previous, next, last, post and cancel on one
// dataset (object names btFirst, btPrior, btNext, btLast, btPost, btCancel),
// for the side windows of the record that move through the pupil table. A
// failed step was reported by the dataset's events and ends nothing.
#include <QWidget>

#include "platform/dataset/db_dataset.h"

namespace kx {

class TRecordNavigator : public QWidget {
public:
    TRecordNavigator(kxplatform::TDataSet& dataSet, QWidget* parent);

private:
    void Run(void (*step)(kxplatform::TDataSet&));
    kxplatform::TDataSet& dataSet_;
};

// Puts a navigator on the dataset (object name "dbNav") into the panel a
// form keeps for it.
void PlaceNavigator(QWidget* panel, kxplatform::TDataSet& dataSet);

}  // namespace kx
