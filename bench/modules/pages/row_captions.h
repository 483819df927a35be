#pragma once
// A column of captions, each level with a row of other widgets to its right (the middle of the
// caption at the middle of its row), wherever the layouts put those rows; a row that is hidden
// hides its caption. For fields stacked in frames of their own, whose captions stand once beside
// the first frame.
//
// The column and the rows must share a parent, directly or further up.

#include <QWidget>

#include <utility>
#include <vector>

class QLabel;

namespace brenmo::zeb {

class TRowCaptions : public QWidget {
public:
    explicit TRowCaptions(QWidget* parent = nullptr);

    // CAPTION beside ROW.
    QLabel* AddCaption(const QString& caption, QWidget* row);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // Each caption to the height of its row.
    void Place();

    std::vector<std::pair<QLabel*, QWidget*>> captions_;
};

} // namespace brenmo::zeb
