/*
 * Turns a table model into semicolon-separated text, a header line and then one line per row, each
 * ended by CR LF. Cells are quoted where needed before a line is joined, so a semicolon inside one
 * cannot split it.
 */
#include "ui/TableCsv.h"

#include <QAbstractItemModel>
#include <QStringList>

namespace tarnivelo::ui {

namespace {

QString field(const QString& text)
{
    if (!text.contains(QLatin1Char(';')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r'))) {
        return text;
    }
    QString quoted = text;
    // Quotes are doubled before the outer pair is added: `a;"b"` becomes `"a;""b"""`.
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString exported(const QVariant& plain, const QVariant& shown)
{
    // Where the model gives nothing for the export role, the displayed text is used; a valid but
    // empty value stays empty.
    return field((plain.isValid() ? plain : shown).toString());
}

} // namespace

QString TableCsv(const QAbstractItemModel& model)
{
    const int columns = model.columnCount();
    QString text;
    QStringList line;
    for (int c = 0; c < columns; ++c) {
        line << exported(model.headerData(c, Qt::Horizontal, kCsvRole), model.headerData(c, Qt::Horizontal));
    }
    text += line.join(QLatin1Char(';')) + QStringLiteral("\r\n");
    for (int r = 0; r < model.rowCount(); ++r) {
        line.clear();
        for (int c = 0; c < columns; ++c) {
            const QModelIndex cell = model.index(r, c);
            line << exported(cell.data(kCsvRole), cell.data());
        }
        text += line.join(QLatin1Char(';')) + QStringLiteral("\r\n");
    }
    return text;
}

} // namespace tarnivelo::ui
