// Column 0 of the file list ("输入文件") holds a full path in 80 pixels:
// the cell shows the file's name and shortens the folder in front of it
// ("…/holiday.mp4"), never the other way round. The cell's text stays the
// full path (the tooltip shows it).
#pragma once

#include <QStyledItemDelegate>

class QFontMetrics;

// APath as it fits AWidth pixels: whole; else "…/" and the file name; else
// the file name shortened in its middle.
QString ElidedPath(const QString &APath, const QFontMetrics &AMetrics, int AWidth);

class TInputPathDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

protected:
  void initStyleOption(QStyleOptionViewItem *AOption, const QModelIndex &AIndex) const override;
};
