/*
 * Checks a delegate that shows a table cell as HTML made from a template with field names in
 * braces. The fixture links a data set, a data source and a table model, and the tests take their
 * indexes from that model or from a plain Qt item model. Filled templates are compared as strings
 * through Html(). Painting is checked by drawing into an image and looking for coloured pixels,
 * with blue marking the text and red the picture.
 */
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <algorithm>
#include <gtest/gtest.h>

#include "platform/dataset/mem_dataset.h"
#include "platform/qtbridge/dataset_table_model.h"
#include "platform/qtbridge/html_template_delegate.h"

using namespace kxplatform;

namespace {
namespace html_template_delegate_test {

class DelegateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The second row's first name gets markup characters before the data set is opened, so
        // that the escaping can be seen in what the model delivers.
        kxtest::FillPupils(ds);
        ds.Rows[1].Values[2] = TVariant(std::string("<b>Ben</b> & Co"));
        src.SetDataSet(&ds);
        ds.Open();
        while (model.canFetchMore({})) model.fetchMore({});
    }
    // The order matters: the model is built on src and src points to ds, so they are destroyed in
    // the reverse order, the user before what it uses.
    kxtest::TMemDataSet ds;
    TDataSource src;
    TDataSetTableModel model{src};
};

TEST_F(DelegateTest, PlaceholdersTakeTheRowsFieldsEscaped) {
    struct Case {
        const char* templ;
        int row, col;
        const char* html;
    };
    // Names match in any case and {} stands for the cell's own value. Doubled braces give one
    // literal brace, while an unknown name and an unclosed brace stay as written.
    const Case cases[] = {
        {"<b>{Name}</b>, {vorname}", 0, 0, "<b>Adler</b>, Anna"},
        {"{Vorname}", 1, 0, "&lt;b&gt;Ben&lt;/b&gt; &amp; Co"},
        {"[{}]", 2, 3, "[6a]"},
        {"{{Name}} {Fehlt} {Name", 0, 0, "{Name} {Fehlt} {Name"},
        {"Klasse {Klasse}}}", 2, 1, "Klasse 6a}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.templ);
        THtmlTemplateDelegate d(QString::fromUtf8(c.templ));
        EXPECT_EQ(d.Html(model.index(c.row, c.col)).toStdString(), c.html);
    }
}

TEST_F(DelegateTest, OtherModelsAreMatchedByTheirHeaders) {
    QStandardItemModel m(1, 2);
    m.setHorizontalHeaderLabels({"Fach", "Note"});
    m.setItem(0, 0, new QStandardItem("Mathe"));
    m.setItem(0, 1, new QStandardItem("2"));
    THtmlTemplateDelegate d("{Fach}: <i>{Note}</i>");
    EXPECT_EQ(d.Html(m.index(0, 0)), "Mathe: <i>2</i>");
}

TEST_F(DelegateTest, PaintsTheFilledTemplateIntoTheCell) {
    THtmlTemplateDelegate d("<span style='color:#0000ff'>{Name} {Name} {Name}</span>");
    QImage img(200, 40, QImage::Format_RGB32);
    img.fill(Qt::white);
    QStyleOptionViewItem opt;
    opt.rect = QRect(0, 0, 200, 40);
    const QSize hint = d.sizeHint(opt, model.index(0, 1));
    EXPECT_GT(hint.width(), 20);
    EXPECT_GT(hint.height(), 5);
    {
        // The inner block ends the painter before the image's pixels are read.
        QPainter p(&img);
        d.paint(&p, opt, model.index(0, 1));
    }
    int blue = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // The limits leave room for smoothed edges, yet white fails them because its red is
            // 255.
            if (c.blue() > 150 && c.red() < 100 && c.green() < 100) ++blue;
        }
    EXPECT_GT(blue, 10);
}

// A cell with a picture (the document overview's type icons) shows its text
// beside the picture, never over it, and asks for the room of both.
TEST_F(DelegateTest, TheTextStandsBesideTheCellsPicture) {
    QStandardItemModel items(1, 1);
    QPixmap red(16, 16);
    red.fill(Qt::red);
    items.setData(items.index(0, 0), QIcon(red), Qt::DecorationRole);
    items.setData(items.index(0, 0), QStringLiteral("<span style='color:#0000ff'><b>XXXX</b> XXXX</span>"),
                  THtmlTemplateDelegate::HtmlRole);
    THtmlTemplateDelegate d(QStringLiteral("{}"));
    QImage img(200, 40, QImage::Format_RGB32);
    img.fill(Qt::white);
    QStyleOptionViewItem opt;
    opt.rect = QRect(0, 0, 200, 40);
    opt.decorationSize = QSize(16, 16);
    opt.state = QStyle::State_Enabled;
    {
        QPainter p(&img);
        d.paint(&p, opt, items.index(0, 0));
    }
    // The start values lie outside the image. If no pixel matched, 200 > -1 would hold below, so
    // both colours are asserted first.
    int redRight = -1, blueLeft = img.width(), blue = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 60 && c.blue() < 60) redRight = std::max(redRight, x);
            if (c.blue() > 150 && c.red() < 100 && c.green() < 100) {
                blueLeft = std::min(blueLeft, x);
                ++blue;
            }
        }
    ASSERT_GE(redRight, 0) << "the picture is painted";
    ASSERT_GT(blue, 10) << "the text is painted";
    EXPECT_GT(blueLeft, redRight);
    // Room for the picture beside the text.
    QStandardItemModel plain(1, 1);
    // The same HTML without a picture gives the width to compare with; 16 is the decoration's
    // width.
    plain.setData(plain.index(0, 0), items.data(items.index(0, 0), THtmlTemplateDelegate::HtmlRole),
                  THtmlTemplateDelegate::HtmlRole);
    EXPECT_GE(d.sizeHint(opt, items.index(0, 0)).width(), d.sizeHint(opt, plain.index(0, 0)).width() + 16);
}

}  // namespace html_template_delegate_test
}  // namespace
