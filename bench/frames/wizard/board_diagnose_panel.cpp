/*
 * Builds three grids of bench labels over board labels and fills them with readings, coloured by
 * tolerance. The constructor fixes the number of columns. NextPoint empties a group's labels and
 * steps its point counter, and ShowValues writes the next readings. A click only calls OnChange,
 * so the point moves only when NextPoint is called.
 */
#include "bench/frames/wizard/board_diagnose_panel.h"

#include "bench/core/text_routines.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace brenmo::zeb {

namespace {

// A fraction, compared strictly: a deviation of exactly 0.05 is already red.
constexpr double kTolerance = 0.05;
// The current modules' full scale, mA: current deviations are judged against it.
constexpr double kCurrentScale = 20;

} // namespace

TBoardDiagnosePanel::TBoardDiagnosePanel(int frequencyColumns, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    buildGroup(Kind::Resistance, QStringLiteral(" Сопротивление  (Ом) "), QStringLiteral("R"), 6);
    buildGroup(Kind::Current, QStringLiteral(" Ток (мА)  "), QStringLiteral("I"), 6);
    buildGroup(Kind::Frequency, QStringLiteral(" Частота  (Гц) "), QStringLiteral("F"), frequencyColumns);
    // Stacks the boxes in the order of Kind, because index() uses the enum value as the array
    // position.
    for (const auto& group : groups_)
        layout->addWidget(group.box);
    layout->addStretch(1);
}

void TBoardDiagnosePanel::buildGroup(Kind kind, const QString& title, const QString& suffix, int columns)
{
    // Meant to run once per kind: the labels are appended, so a second run would double the
    // group's columns.
    TGroup& group = groups_[index(kind)];
    group.box = new QGroupBox(title, this);
    group.box->setObjectName(QStringLiteral("gb") + suffix);
    auto* grid = new QGridLayout(group.box);
    grid->addWidget(new QLabel(QStringLiteral("канал"), group.box), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("ЗЕБ"), group.box), 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("Плата"), group.box), 2, 0);
    for (int column = 1; column <= columns; ++column) {
        grid->addWidget(new QLabel(QString::number(column), group.box), 0, column);
        auto* bench = new QLabel(group.box);
        // Suffix "R" and column 3 give "lblZEBR3", with "lblNORR3" below it. Column 3 sits at
        // index 2 of both lists, hence the column - 1 in BenchLabel and BoardLabel.
        bench->setObjectName(QStringLiteral("lblZEB%1%2").arg(suffix).arg(column));
        auto* board = new QLabel(group.box);
        board->setObjectName(QStringLiteral("lblNOR%1%2").arg(suffix).arg(column));
        grid->addWidget(bench, 1, column);
        grid->addWidget(board, 2, column);
        group.bench.push_back(bench);
        group.board.push_back(board);
    }
    group.change = new QPushButton(QStringLiteral("Изменить"), group.box);
    grid->addWidget(group.change, 1, columns + 1, 2, 1);
    // OnChange is looked up at the click, so it may be set after construction; while it is empty
    // the click does nothing.
    connect(group.change, &QPushButton::clicked, this, [this, kind] {
        if (OnChange)
            OnChange(kind);
    });
}

void TBoardDiagnosePanel::ResetPoints()
{
    for (auto& group : groups_)
        group.point = 0;
}

int TBoardDiagnosePanel::NextPoint(Kind kind)
{
    TGroup& group = groups_[index(kind)];
    for (QLabel* label : group.bench)
        label->clear();
    for (QLabel* label : group.board)
        label->clear();
    // Runs 0 → 1, 5 → 6 and 6 → 1, so 0 comes back only through ResetPoints.
    group.point = group.point % kPoints + 1;
    return group.point;
}

bool TBoardDiagnosePanel::WithinTolerance(Kind kind, double bench, double board)
{
    // Current is judged against full scale: bench 0.5 and board 1.2 give 0.7 / 20 = 0.035, green.
    // The other kinds are relative: bench 100 and board 104 give 0.04, green, while 106 gives
    // 0.06, red.
    const double deviation =
        kind == Kind::Current ? std::abs(board - bench) / kCurrentScale : std::abs(board / bench - 1);
    // A bench value of 0 gives no finite deviation: red.
    return std::isfinite(deviation) && deviation < kTolerance;
}

void TBoardDiagnosePanel::ShowValues(Kind kind, const QVector<double>& bench, const QVector<double>& board)
{
    TGroup& group = groups_[index(kind)];
    // The shortest list sets the end; columns beyond it keep what they showed before.
    for (int i = 0; i < group.board.size() && i < bench.size() && i < board.size(); ++i) {
        group.bench[i]->setText(FloatToStrFixed(bench[i], 2));
        // The bench value above is still shown. Without the skip, a column not read yet would be
        // judged not finite and turn red.
        if (std::isnan(board[i])) {
            group.board[i]->clear();
            group.board[i]->setStyleSheet(QString());
            continue;
        }
        group.board[i]->setText(FloatToStrFixed(board[i], 2));
        const bool good = WithinTolerance(kind, bench[i], board[i]);
        group.board[i]->setStyleSheet(good ? QStringLiteral("color: green") : QStringLiteral("color: red"));
    }
}

} // namespace brenmo::zeb
