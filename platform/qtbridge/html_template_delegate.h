#pragma once
// A delegate that paints a cell from a small HTML template.
//
// The template is HTML with placeholders: {Name} is the text of the row's
// column whose field is Name (any case; see TDataSetTableModel::FieldNameRole,
// or the header text for other models), {} the cell's own text. Values are
// escaped, so a value never becomes markup. "{{" and "}}" give literal braces;
// a placeholder naming no column stays as written.
//
// A cell that carries ready HTML in HtmlRole is painted from that instead
// of the template; its display text stays plain (what searches, copies and
// accessibility read).
#include <QStyledItemDelegate>

namespace kxplatform {

class THtmlTemplateDelegate : public QStyledItemDelegate {
public:
    // The role of a cell's own HTML (already escaped by whoever set it).
    static constexpr int HtmlRole = Qt::UserRole + 0x4854;

    explicit THtmlTemplateDelegate(QString htmlTemplate, QObject* parent = nullptr);

    const QString& Template() const { return template_; }
    void SetTemplate(QString htmlTemplate) { template_ = std::move(htmlTemplate); }
    // The template filled for the cell.
    QString Html(const QModelIndex& index) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QString template_;
};

}  // namespace kxplatform
