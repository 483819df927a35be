#pragma once
// The fault-finding tab of the measuring-board wizards: three groups (resistance, current,
// frequency), each a row of bench values ("ЗЕБ") over a row of board values ("Плата") by channel,
// and a button "Изменить" that moves the group's bench modules to their next reference point
// (1…6, then 1 again). A board value within 5 % of the bench's is green, else red.

#include <QString>
#include <QVector>
#include <QWidget>

#include <array>
#include <functional>

class QGroupBox;
class QLabel;
class QPushButton;

namespace brenmo::zeb {

class TBoardDiagnosePanel : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Resistance, Current, Frequency };
    static constexpr int kPoints = 6;

    // FREQUENCYCOLUMNS: the board's frequency inputs shown (6 or 9).
    explicit TBoardDiagnosePanel(int frequencyColumns, QWidget* parent = nullptr);

    // Every group back to "no point yet" (the next "Изменить" selects point 1).
    void ResetPoints();
    // The group's labels cleared and its point advanced; returns the new point.
    int NextPoint(Kind kind);
    int Point(Kind kind) const { return groups_[index(kind)].point; }
    // The group's values by column; each board label coloured against its bench value. A board
    // value that is NaN (no reading of that column yet) leaves its label empty.
    void ShowValues(Kind kind, const QVector<double>& bench, const QVector<double>& board);
    int Columns(Kind kind) const { return int(groups_[index(kind)].board.size()); }

    QLabel* BenchLabel(Kind kind, int column) const { return groups_[index(kind)].bench.value(column - 1); }
    QLabel* BoardLabel(Kind kind, int column) const { return groups_[index(kind)].board.value(column - 1); }
    QPushButton* ChangeButton(Kind kind) const { return groups_[index(kind)].change; }

    // "Изменить" of a group.
    std::function<void(Kind)> OnChange;

    // Whether BOARD is within tolerance of BENCH for the group's quantity.
    static bool WithinTolerance(Kind kind, double bench, double board);

private:
    struct TGroup {
        QGroupBox* box = nullptr;
        QVector<QLabel*> bench;
        QVector<QLabel*> board;
        QPushButton* change = nullptr;
        int point = 0;
    };
    static int index(Kind kind) { return int(kind); }
    void buildGroup(Kind kind, const QString& title, const QString& suffix, int columns);

    std::array<TGroup, 3> groups_;
};

} // namespace brenmo::zeb
