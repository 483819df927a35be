/*
 * Builds the workspace in which one device is verified or calibrated, and runs one of three
 * engines on it: for a channel, for a pair or for all channels. Customize turns the device version
 * and the target into visible tabs, a channel list and current_, while BindDevices decides which
 * engines have their modules and may be started. A press of Start hands the form's values to
 * current_ and calls the method of the active tab. Engines and calibration frames report back
 * through statusText and ProcedureFinished, which refresh the displays and end the run.
 */
#include "bench/frames/nor_frame.h"

#include "bench/core/bench_ini.h"
#include "bench/core/device_types.h"
#include "bench/core/last_err.h"
#include "bench/devices/nork_base.h"
#include "bench/frames/calibrate_p_frame.h"
#include "bench/frames/calibrate_t_frame.h"
#include "bench/modules/gix.h"
#include "bench/modules/gkx.h"
#include "bench/modules/grx.h"
#include "bench/procedures/poverka2.h"
#include "bench/procedures/poverka6.h"
#include "bench/procedures/poverka_report_worker.h"
#include "bench/shell/manager.h"
#include "bench/shell/mbm_frame.h"
#include "bench/shell/range_boxes.h"
#include "bench/shell/report_presenter.h"
#include "platform/qt/dialog_service.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace brenmo::zeb {

namespace {

// Indices into both procedures_ and bound_. kAll is the last one, which the loop in BindDevices
// relies on.
constexpr int kOne = 0, kPair = 1, kAll = 2;
constexpr int kProgressMax = 200;

const char* const kRefusal = "Данная версия ПО вторичного преобразователя (ВП)\rне позволяет откалибровать "
                             "первичный преобразователь!\rЗамените прошивку ВП на версию 76.10.05.хх или выше.";

// A CURRENT text that is not among ITEMS leaves the first item selected, since the box is not
// editable.
QComboBox* comboOf(const QStringList& items, const QString& current, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->addItems(items);
    box->setCurrentText(current);
    return box;
}

QString channelCaption(int channel)
{
    return QStringLiteral(" канал ") + QString::number(channel) + QStringLiteral(" ");
}

// The frequency and pulse count are whole numbers typed by the operator.
int integerOf(const QLineEdit* edit)
{
    // An empty field, a fraction such as 1,5 or a number too large for int leaves ok false. The
    // raise quotes the typed text, so a run does not go on with a silent 0.
    bool ok = false;
    const int value = edit->text().trimmed().toInt(&ok);
    if (!ok)
        LastErr.Raise(QStringLiteral("'%1' - неверное целое число").arg(edit->text()));
    return value;
}

// The pulse weight is written with a comma or a point.
double realOf(const QLineEdit* edit)
{
    bool ok = false;
    const double value = edit->text().trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    if (!ok)
        LastErr.Raise(QStringLiteral("'%1' - неверное число").arg(edit->text()));
    return value;
}

} // namespace

TNORFrame::TNORFrame(TManager* manager, QWidget* parent)
    : TDeviceWorkspace(parent), manager_(manager), reportWorker_(std::make_unique<TPoverkaReportWorker>()),
      presenter_(std::make_unique<TReportPresenter>())
{
    setObjectName(QStringLiteral("NORFrame"));
    // The form comes first because wireProcedures hands frameT and frameP, which are made in it,
    // to the engines.
    buildForm();
    gbGRX->setTitle(QStringLiteral(" ГРХ-2 "));
    procedures_[kOne] = std::make_unique<TPoverka>(this);
    procedures_[kPair] = std::make_unique<TPoverka2>(this);
    procedures_[kAll] = std::make_unique<TPoverka6>(this);
    wireProcedures();
    // current_ is dereferenced by SetReportHandler and Customize even while no target is chosen,
    // so it needs an engine from the start.
    current_ = procedures_[kOne].get();
    dtpDate2->setDate(QDate::currentDate());
    // The channels of the channel list's first item, until the operator or the target task
    // chooses others.
    showChannelCaptions(1, 2);
    pgMain->setCurrentIndex(0);
    // The check boxes are hidden but still have an effect: a ticked one makes the calibration run
    // its check and makes ProcedureFinished judge the result.
    frameT->cbCheck->hide();
    frameP->cbCheck->hide();
    connect(reportWorker_.get(), &TPoverkaReportWorker::ReportStarted, presenter_.get(), &TReportPresenter::ReportStarted);
    connect(reportWorker_.get(), &TPoverkaReportWorker::ReportWritten, presenter_.get(), &TReportPresenter::ReportWritten);
    connect(reportWorker_.get(), &TPoverkaReportWorker::ReportFailed, presenter_.get(), &TReportPresenter::ReportFailed);
    // The handler is looked up when a report arrives, so it may be set or replaced after
    // construction, and a report without a handler is dropped.
    connect(presenter_.get(), &TReportPresenter::Report, this, [this](const QString& path) {
        if (reportHandler_)
            reportHandler_(path);
    });
}

// The engines go first: they write their settings and may still reach the frames.
TNORFrame::~TNORFrame()
{
    // The engines hold plain pointers to the frames and to reportWorker_. Resetting them in the
    // destructor's body ends them while those objects still exist, whatever the order of the
    // members.
    for (auto& procedure : procedures_)
        procedure.reset();
}

void TNORFrame::wireProcedures()
{
    // All three engines share the same two frames and one report worker, so no two of them may run
    // at once; running_ keeps to that. The similar names differ in meaning: FOnStep of an engine
    // carries a finish code, OnStep of a frame carries a status text.
    for (auto& procedure : procedures_) {
        procedure->FOnMessage = [this](const QString& text) { statusText(text); };
        procedure->FOnStep = [this](std::uint8_t code) { ProcedureFinished(code); };
        procedure->SetCalibrateTFrame(frameT);
        procedure->SetCalibratePFrame(frameP);
        procedure->SetReportSink(reportWorker_.get());
    }
    frameT->OnStep = [this](const QString& text) { statusText(text); };
    frameP->OnStep = [this](const QString& text) { statusText(text); };
    // A calibration frame can end a run by itself, and its code goes through the same handler as
    // the engines' codes.
    frameT->OnStop = [this](std::uint8_t code) { ProcedureFinished(code); };
    frameP->OnStop = [this](std::uint8_t code) { ProcedureFinished(code); };
}

// ---------------------------------------------------------------- form

void TNORFrame::buildForm()
{
    auto* layout = new QVBoxLayout(this);
    pgMain = new QTabWidget(this);
    pgMain->setObjectName(QStringLiteral("pgMain"));
    layout->addWidget(pgMain, 1);

    tsW = buildHeatTab();
    tsT = buildResultTab(gbT, tLabels_, "gbT", {QStringLiteral(" 30 °C "), QStringLiteral(" 70 °C "), QStringLiteral(" 130 °C ")}, true);
    // Flow has one point and no correction rows. clearLabels and showPoints must therefore be
    // called with one point for these labels.
    tsV = buildResultTab(gbV, vLabels_, "gbV", {QStringLiteral(" объем ")}, false);
    tsP = buildResultTab(gbP, pLabels_, "gbP",
                         {QStringLiteral(" 0,25 Pmax "), QStringLiteral(" 0,50 Pmax "), QStringLiteral(" 0,90 Pmax ")}, true);
    tsCT = new QWidget;
    frameT = new TNORCalibrateTFrame(tsCT);
    (new QVBoxLayout(tsCT))->addWidget(frameT);
    tsCP = new QWidget;
    frameP = new TNORCalibratePFrame(tsCP);
    (new QVBoxLayout(tsCP))->addWidget(frameP);
    const std::array<std::pair<QWidget*, const char*>, 6> tabs{{
        {tsW, "Поверка тепла"},
        {tsT, "Поверка каналов температуры"},
        {tsV, "Поверка каналов расхода"},
        {tsP, "Поверка каналов давления"},
        {tsCT, "Калибровка каналов температуры"},
        {tsCP, "Калибровка каналов давления"},
    }};
    const std::array<const char*, 6> names{"tsW", "tsT", "tsV", "tsP", "tsCT", "tsCP"};
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        tabs[i].first->setObjectName(QString::fromLatin1(names[i]));
        pgMain->addTab(tabs[i].first, QString::fromUtf8(tabs[i].second));
    }
    // Connected after the tabs are added: the first addTab emits currentChanged, and pgMainChange
    // uses btnStart, which is created further down.
    connect(pgMain, &QTabWidget::currentChanged, this, [this] { pgMainChange(); });

    auto* panel = new QHBoxLayout;
    btnStart = new QPushButton(QStringLiteral("Старт"), this);
    btnStart->setObjectName(QStringLiteral("btnStart"));
    cbChannels = comboOf({QStringLiteral("1, 2"), QStringLiteral("3, 4"), QStringLiteral("5, 6")}, QStringLiteral("1, 2"), this);
    cbChannels->setObjectName(QStringLiteral("cbChannels"));
    lblStatus = new QLabel(QStringLiteral("готов"), this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->hide();
    pb = new QProgressBar(this);
    pb->setMaximum(kProgressMax);
    pb->setValue(0);
    panel->addWidget(btnStart);
    panel->addWidget(cbChannels);
    panel->addWidget(pb, 1);
    panel->addWidget(lblStatus);
    layout->addLayout(panel);
    connect(btnStart, &QPushButton::clicked, this, [this] { btnStartClick(); });
    // The activated signal comes from the operator's choice and not from code, so refilling the
    // list in Customize does not call the handler.
    connect(cbChannels, &QComboBox::activated, this, [this] { cbChannelsChange(); });
}

// handProtocolValues reads these fields at the start of a run. Many of the lists are passed on as
// an item index, so the order of their items is part of the meaning; inserting an item shifts the
// codes after it.
QWidget* TNORFrame::buildHeatTab()
{
    auto* tab = new QWidget;
    auto* grid = new QGridLayout(tab);

    gbGRX = new QGroupBox(tab);
    auto* grx = new QFormLayout(gbGRX);
    cbSensorW = comboOf({QStringLiteral("Pt100"), QStringLiteral("Pt500")}, QStringLiteral("Pt500"), gbGRX);
    cbW100W = comboOf({QStringLiteral("1.391"), QStringLiteral("1.385")}, QStringLiteral("1.385"), gbGRX);
    grx->addRow(QStringLiteral("Датчик"), cbSensorW);
    grx->addRow(QStringLiteral("W100"), cbW100W);
    connect(cbSensorW, &QComboBox::activated, this, [this] { cbSensorWChange(); });

    gbProtocol = new QGroupBox(QStringLiteral(" Протокол "), tab);
    auto* protocol = new QFormLayout(gbProtocol);
    cbPoverkaType = comboOf({QStringLiteral("первичная"), QStringLiteral("внеочередная"), QStringLiteral("периодическая")},
                            QStringLiteral("первичная"), gbProtocol);
    dtpDate2 = new QDateEdit(gbProtocol);
    cbPoveritel = new QComboBox(gbProtocol);
    cbPoveritel->setEditable(true);
    cbPoveritel->setEditText(QStringLiteral("тест"));
    protocol->addRow(QStringLiteral("Вид поверки"), cbPoverkaType);
    protocol->addRow(QStringLiteral("Дата"), dtpDate2);
    protocol->addRow(QStringLiteral("Поверитель"), cbPoveritel);

    gbGIX = new QGroupBox(QStringLiteral(" ГИХ "), tab);
    auto* gix = new QFormLayout(gbGIX);
    editFreqW = new QLineEdit(QStringLiteral("100"), gbGIX);
    editImpNumW = new QLineEdit(QStringLiteral("4000"), gbGIX);
    editKpW = new QLineEdit(QStringLiteral("0,1"), gbGIX);
    gix->addRow(QStringLiteral("Частота (Гц)"), editFreqW);
    gix->addRow(QStringLiteral("Кол-во имп."), editImpNumW);
    gix->addRow(QStringLiteral("Вес имп. (имп / л)"), editKpW);

    gbGKX = new QGroupBox(QStringLiteral(" ГКХ "), tab);
    auto* gkx = new QFormLayout(gbGKX);
    // The index is the pressure code: "1,60" is item 7, the same code the pressure calibration
    // frame starts with.
    cbMaxPressW = comboOf({"0,10", "0,16", "0,25", "0,40", "0,60", "0,63", "1,00", "1,60", "2,50", "4,00", "6,00", "6,30",
                           "10,00"},
                          QStringLiteral("1,60"), gbGKX);
    // Passed on by index as well: "0" is code 0 and "4" is code 1.
    cbMinCurW = comboOf({QStringLiteral("0"), QStringLiteral("4")}, QStringLiteral("4"), gbGKX);
    cbMaxCurW = comboOf({QStringLiteral("5"), QStringLiteral("20"), QStringLiteral("24")}, QStringLiteral("20"), gbGKX);
    gkx->addRow(QStringLiteral("Pmax (МПа)"), cbMaxPressW);
    gkx->addRow(QStringLiteral("Imin (мА)"), cbMinCurW);
    gkx->addRow(QStringLiteral("Imax (мА)"), cbMaxCurW);

    // Takes the member pointers by reference and fills them, so one body builds the group of
    // either channel.
    auto channelGroup = [&](QGroupBox*& group, QComboBox*& pressDog, QCheckBox*& calibrate, const char* name,
                            const char* current) {
        group = new QGroupBox(tab);
        group->setObjectName(QString::fromLatin1(name));
        auto* form = new QFormLayout(group);
        // Both groups offer the same list and differ in the starting item: "0.9" is code 2 for the
        // first channel, "0.5" is code 1 for the second.
        pressDog = comboOf({QStringLiteral("0.25"), QStringLiteral("0.5"), QStringLiteral("0.9")}, QString::fromLatin1(current), group);
        calibrate = new QCheckBox(QStringLiteral("Калибровка"), group);
        form->addRow(QStringLiteral("Давление (МПа)"), pressDog);
        form->addRow(calibrate);
    };
    channelGroup(gbW1, cbPressDogWA, cbIsCalibrateW1, "gbW1", "0.9");
    channelGroup(gbW2, cbPressDogWB, cbIsCalibrateW2, "gbW2", "0.5");
    // toggled, not clicked: the refusal unchecks both boxes, and its guard keeps that quiet.
    connect(cbIsCalibrateW1, &QCheckBox::toggled, this, [this] { cbIsCalibrateW1Click(); });
    connect(cbIsCalibrateW2, &QCheckBox::toggled, this, [this] { cbIsCalibrateW2Click(); });

    grid->addWidget(gbProtocol, 0, 0);
    grid->addWidget(gbGRX, 0, 1);
    grid->addWidget(gbGIX, 1, 0);
    grid->addWidget(gbGKX, 1, 1);
    grid->addWidget(gbW1, 2, 0);
    grid->addWidget(gbW2, 2, 1);
    grid->setRowStretch(3, 1);
    return tab;
}

QWidget* TNORFrame::buildResultTab(std::array<QGroupBox*, 2>& groups, std::array<TResultLabels, 2>& labels,
                                   const char* prefix, const QStringList& pointCaptions, bool corrections)
{
    // Fills the caller's GROUPS and LABELS while building the tab. The columns of a point are
    // reference, measured value and error, in the order showPoints writes them.
    auto* tab = new QWidget;
    // The two channels one above the other: side by side they would need more width than the
    // workspace has in the main window at its default size.
    auto* row = new QVBoxLayout(tab);
    for (int side = 0; side < 2; ++side) {
        auto* group = new QGroupBox(tab);
        group->setObjectName(QString::fromLatin1(prefix) + QString::number(side + 1));
        groups[std::size_t(side)] = group;
        auto* grid = new QGridLayout(group);
        grid->addWidget(new QLabel(QStringLiteral("эталон"), group), 0, 1);
        grid->addWidget(new QLabel(QStringLiteral("измерено"), group), 0, 2);
        grid->addWidget(new QLabel(QStringLiteral("погр., %"), group), 0, 3);
        TResultLabels& l = labels[std::size_t(side)];
        // Row 0 holds the headings, so point 0 goes into row 1. Label rows beyond the given
        // captions are not created.
        for (int point = 0; point < pointCaptions.size(); ++point) {
            grid->addWidget(new QLabel(pointCaptions[point], group), point + 1, 0);
            for (int column = 0; column < 3; ++column) {
                auto* value = new QLabel(group);
                l.points[std::size_t(point)][std::size_t(column)] = value;
                grid->addWidget(value, point + 1, column + 1);
            }
        }
        // Without corrections the label pointers of this part are not filled, so showCorrections
        // and the visibility loop in Customize must leave such a tab out. The rows start at 5,
        // below the largest set of points, which ends in row 3.
        if (corrections) {
            const std::array<const char*, 3> captions{"адд. поправка", "мульт. поправка", "квадр. поправка"};
            for (int i = 0; i < 3; ++i) {
                auto* caption = new QLabel(QString::fromUtf8(captions[std::size_t(i)]), group);
                auto* value = new QLabel(group);
                l.correctionCaptions[std::size_t(i)] = caption;
                l.corrections[std::size_t(i)] = value;
                grid->addWidget(caption, 5 + i, 0, 1, 2);
                grid->addWidget(value, 5 + i, 2);
            }
        }
        grid->setRowStretch(9, 1);
        row->addWidget(group);
    }
    return tab;
}

QString TNORFrame::GroupCaption(const QString& objectName) const
{
    // An unknown name gives an empty caption and not an error.
    const auto* group = findChild<QGroupBox*>(objectName);
    return group ? group->title() : QString();
}

// ---------------------------------------------------------------- settings from the data module

void TNORFrame::SetDeviceName(const QString& name)
{
    // Name and version are both stored before Customize, which hands the name to the calibration
    // frames and picks the tabs by the version.
    deviceName_ = name;
    FVersionID = DeviceTypeFromVersion(name);
    Customize();
}

void TNORFrame::SetDeviceType(int type)
{
    // Changes the version code alone; the form keeps its layout until the next Customize.
    FVersionID = std::uint8_t(type);
}

void TNORFrame::SetTargetGoal(int target)
{
    FTargetGoal = std::uint8_t(target);
    Customize();
}

void TNORFrame::SetDeviceID(int family)
{
    FDeviceID = std::uint8_t(family);
    // The frames get the family at once because their channel range for targets 3 and 4 depends on
    // it. The layout of this form does not, so Customize is not called.
    frameT->SetDeviceID(FDeviceID);
    frameP->SetDeviceID(FDeviceID);
}

void TNORFrame::SetModuleAddresses(const std::vector<int>& gix, const std::vector<int>& gkx, const std::vector<int>& grx)
{
    // Stored for the next BindDevices; modules already bound keep their addresses. Position 0 in a
    // list belongs to module 1, position 1 to module 2.
    gixAddresses_ = gix;
    gkxAddresses_ = gkx;
    grxAddresses_ = grx;
}

void TNORFrame::SetReportHandler(std::function<void(const QString&)> handler)
{
    reportHandler_ = std::move(handler);
    // The current engine gets the handler now; another one receives it when Customize selects it.
    current_->FOnReport = reportHandler_;
}

bool TNORFrame::CheckRunning() const
{
    // A report still being built counts as running even after the engine has finished.
    return running_ || presenter_->Building();
}

// ---------------------------------------------------------------- binding

namespace {

// Moves a module to a new address and bus. ReleaseQID is called while the old address and manager
// are still set, RequestQID once both new ones are in place; the order must stay so.
template <class Module>
void bindModule(Module* module, const std::vector<int>& addresses, std::size_t index, TModBusManager* bench)
{
    // A null module ends the binding with an error that BindDevices catches.
    if (!module)
        LastErr.Raise("BindDevices - модуль освобожден");
    const int address = addresses.at(index); // too few modules found ends the binding
    module->ReleaseQID();
    module->SetMBAddress(address);
    module->SetMBManager(bench);
    module->RequestQID();
}

} // namespace

void TNORFrame::bindInto(TPoverka& procedure, bool secondSet)
{
    // The first set is one module of each kind and the device. The second adds one GIX, one GKX
    // and two GRX, so a full binding needs two, two and three addresses. A failure partway is not
    // rolled back: the modules bound before it stay bound.
    if (!secondSet) {
        bindModule(procedure.GIX(1), gixAddresses_, 0, benchManager_);
        bindModule(procedure.GRX(1), grxAddresses_, 0, benchManager_);
        bindModule(procedure.GKX(1), gkxAddresses_, 0, benchManager_);
        TNORKBase* device = procedure.Device();
        if (!device)
            LastErr.Raise("BindDevices - нет модели прибора");
        device->SetMBManager(deviceManager_);
        device->SetBBManager(bitBusManager_);
        device->ReleaseQID();
        // Every engine has the same device address here; the device models of the engines are
        // bound one after another to one device.
        device->SetMBAddress(deviceAddress_);
        device->RequestQID();
        return;
    }
    bindModule(procedure.GRX(2), grxAddresses_, 1, benchManager_);
    bindModule(procedure.GIX(2), gixAddresses_, 1, benchManager_);
    bindModule(procedure.GKX(2), gkxAddresses_, 1, benchManager_);
    bindModule(procedure.GRX(3), grxAddresses_, 2, benchManager_);
}

// A bench with fewer modules still verifies with the first set: binding failures are silent
// and leave Start disabled only for the engines that could not be bound.
void TNORFrame::BindDevices()
{
    // Cleared first, so an engine that was usable before does not stay startable after a failed
    // new binding.
    bound_ = {};
    try {
        // The first pass binds the first set of all engines, and those for one channel and for a
        // pair are ready after it. With a single address of each kind the second pass fails at
        // GRX(2), which leaves bound_ as true, true, false.
        for (int i = kOne; i <= kAll; ++i) {
            bindInto(*procedures_[std::size_t(i)], false);
            if (i != kAll)
                bound_[std::size_t(i)] = true;
        }
        for (auto& procedure : procedures_)
            bindInto(*procedure, true);
        // Reached when no binding has raised, so the engine for all channels is released last.
        bound_[kAll] = true;
    } catch (...) {
    }
    // Without a complete bench the two smaller engines give up their second modules and work with
    // the first set.
    if (!bound_[kAll]) {
        procedures_[kOne]->FreeSecondModules();
        procedures_[kPair]->FreeSecondModules();
    }
    try {
        // Run after bound_ is final, because startAllowed_ is taken from it. An error here is
        // shown to the operator and does not leave the binding.
        Customize();
    } catch (...) {
        LastErr.ShowError(QStringLiteral("Ошибка"), true);
    }
}

// ---------------------------------------------------------------- layout

void TNORFrame::Customize()
{
    const std::array<QWidget*, 6> tabs{tsW, tsT, tsV, tsP, tsCT, tsCP};
    // Tabs are hidden and not removed, so their indices and page pointers stay valid whatever the
    // version.
    auto showTabs = [&](std::initializer_list<QWidget*> shown) {
        for (QWidget* tab : tabs)
            pgMain->setTabVisible(pgMain->indexOf(tab), std::find(shown.begin(), shown.end(), tab) != shown.end());
    };
    bool boxes = false;
    gbGKX->show();
    // Chooses the tabs by what can be done with each version; "boxes" says whether a calibration
    // may be ordered together with a verification. A version not listed, such as 12, gets no tab
    // here, and target 4 below then shows its own three.
    switch (FVersionID) {
    case 0: case 6: case 7: case 11:
        showTabs({tsW, tsT, tsV, tsP, tsCT, tsCP});
        boxes = true;
        break;
    case 1: case 5:
        showTabs({tsW, tsT, tsV, tsP});
        break;
    case 2: case 3:
        showTabs({tsW, tsT, tsV, tsCT});
        gbGKX->hide();
        boxes = true;
        break;
    case 4: case 9: case 10:
        showTabs({tsW, tsCT, tsCP});
        boxes = true;
        break;
    default:
        showTabs({});
        break;
    }
    cbIsCalibrateW1->setVisible(boxes);
    cbIsCalibrateW2->setVisible(boxes);
    // The third correction row belongs to versions 10 to 12. The flow labels are not in the loop
    // since they have no correction rows.
    const bool quadratic = FVersionID >= 10 && FVersionID <= 12;
    for (auto* labels : {&tLabels_, &pLabels_})
        for (TResultLabels& l : *labels) {
            l.corrections[2]->setVisible(quadratic);
            l.correctionCaptions[2]->setVisible(quadratic);
        }

    // All engines get the version, not just the selected one, so a later change of target finds
    // them ready.
    for (auto& procedure : procedures_)
        procedure->SetDeviceType(FVersionID);

    // Name, family and goal go in this order: the frame derives its version from the name, and its
    // SetTargetGoal needs the family to choose a channel range. Version 12 is passed as "ZT" in
    // place of the stored name.
    frameT->SetDeviceName(FVersionID == 12 ? QStringLiteral("ZT") : deviceName_);
    frameT->SetDeviceID(FDeviceID);
    frameT->SetTargetGoal(FTargetGoal);
    frameT->SetSensor(std::uint8_t(cbSensorW->currentIndex()));
    frameP->SetDeviceName(FVersionID == 12 ? QStringLiteral("ZT") : deviceName_);
    frameP->SetDeviceID(FDeviceID);
    frameP->SetTargetGoal(FTargetGoal);
    frameP->SetMaxPress(std::uint8_t(cbMaxPressW->currentIndex()));
    frameP->SetMinCur(std::uint8_t(cbMinCurW->currentIndex()));
    frameP->SetMaxCur(std::uint8_t(cbMaxCurW->currentIndex()));

    // A single channel needs one side of each tab, so the second groups are hidden for target 1.
    const bool pair = FTargetGoal != 1;
    for (QGroupBox* group : {gbW2, gbT[1], gbV[1], gbP[1]})
        group->setVisible(pair);

    // Picks the engine and the contents of the channel list. Start is allowed only if that engine
    // was bound, so with only the first set of modules targets 1 and 2 can be started and target 3
    // cannot.
    switch (FTargetGoal) {
    case 0:
        startAllowed_ = false;
        break;
    case 1:
        FillcbChannel(cbChannels, FVersionID);
        current_ = procedures_[kOne].get();
        startAllowed_ = bound_[kOne];
        break;
    case 2:
        FillcbChannelPairs(cbChannels, FVersionID);
        current_ = procedures_[kPair].get();
        startAllowed_ = bound_[kPair];
        break;
    case 3:
        FillcbChannelPairs(cbChannels, FVersionID);
        // The extra item puts the third channel of these versions on both sides, as it has no
        // partner for a pair.
        if (FVersionID == 2 || FVersionID == 3)
            cbChannels->addItem(QStringLiteral("3, 3"));
        current_ = procedures_[kAll].get();
        startAllowed_ = bound_[kAll];
        break;
    case 4:
        FillcbChannelPairs(cbChannels, FVersionID);
        showTabs({tsW, tsCT, tsT});
        for (QWidget* group : std::initializer_list<QWidget*>{gbProtocol, gbW1, gbW2, gbGIX, gbGKX})
            group->hide();
        break;
    default:
        LastErr.Raise("TNORFrame.Customize FTargetGoal  -  ?");
    }
    // The engine may just have changed, so it is given the report handler again.
    current_->FOnReport = reportHandler_;
    pgMain->setCurrentIndex(0);
    // Called directly because setCurrentIndex emits nothing when tab 0 is already current, and the
    // Start button would keep its old state.
    pgMainChange();
}

void TNORFrame::pgMainChange()
{
    dtpDate2->setDate(QDate::currentDate());
    // The devices without heat verification have no Start on the heat tab; elsewhere Start
    // stays as the binding left it, so an engine without its modules is never started.
    const bool onHeat = pgMain->currentWidget() == tsW;
    const bool noHeat = FVersionID == 4 || FVersionID == 9 || FVersionID == 10;
    // During a run the button serves as Stop and must stay as it is. Otherwise version 10, for
    // example, has Start disabled on the heat tab and allowed on a calibration tab if the engine
    // is bound.
    if (!running_)
        btnStart->setEnabled(startAllowed_ && !(onHeat && noHeat));
    const bool heatGroups = !(FVersionID == 4 || FVersionID == 10);
    gbW1->setEnabled(heatGroups);
    gbW2->setEnabled(heatGroups);
}

// ---------------------------------------------------------------- channel choice

void TNORFrame::cbChannelsChange()
{
    switch (FTargetGoal) {
    case 0:
        return;
    case 1:
        // One channel fills both sides, so code that works with a pair needs no special case.
        channelA_ = channelB_ = cbChannels->currentText().trimmed().toInt();
        break;
    case 2: case 3: case 4: {
        // Splits on commas and blanks, so "3, 4" gives 3 and 4. A missing part gives channel 0,
        // which the display methods skip.
        const QStringList parts = cbChannels->currentText().split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
        channelA_ = parts.value(0).toInt();
        channelB_ = parts.value(1).toInt();
        break;
    }
    default:
        LastErr.Raise("TNORFrame.cbChannelsChange FTargetGoal  -  ?");
    }
    // Captions change before the values, so results do not appear under another channel's title.
    showChannelCaptions(channelA_, channelB_);
    refreshDisplays();
}

void TNORFrame::showChannelCaptions(int a, int b)
{
    // Six pairs of groups share the two captions, among them those inside the calibration frames.
    // A group left out here would keep the title of an earlier choice.
    const std::array<std::array<QGroupBox*, 2>, 6> groups{{{gbW1, gbW2},
                                                           {gbV[0], gbV[1]},
                                                           {gbP[0], gbP[1]},
                                                           {gbT[0], gbT[1]},
                                                           {frameT->gb[0], frameT->gb[1]},
                                                           {frameP->gb[0], frameP->gb[1]}}};
    for (const auto& pair : groups) {
        pair[0]->setTitle(channelCaption(a));
        pair[1]->setTitle(channelCaption(b));
    }
}

void TNORFrame::cbSensorWChange()
{
    // Qt does not support exceptions passing out of a slot into its event loop, so the error is
    // shown here.
    try {
        FillcbW100(cbSensorW, cbW100W);
    } catch (...) {
        LastErr.ShowError(QStringLiteral("Ошибка"), true);
    }
}

void TNORFrame::cbIsCalibrateW1Click()
{
    calibrateBoxClicked(cbIsCalibrateW1, cbIsCalibrateW2);
}

void TNORFrame::cbIsCalibrateW2Click()
{
    calibrateBoxClicked(cbIsCalibrateW2, cbIsCalibrateW1);
}

void TNORFrame::calibrateBoxClicked(QCheckBox* clicked, QCheckBox* other)
{
    // The refusal below unchecks both boxes, and their toggled signals come back here; without
    // this return the message would be repeated.
    if (refusing_)
        return;
    try {
        if (FVersionID == 5) {
            // Raised before the boxes change, because setChecked emits toggled at once.
            refusing_ = true;
            cbIsCalibrateW1->setChecked(false);
            cbIsCalibrateW2->setChecked(false);
            dialogs().messageBox(this, QString::fromUtf8(kRefusal), QStringLiteral("Ошибка"), DialogService::Icon::Error,
                                 DialogService::Ok);
            refusing_ = false;
            return;
        }
        // Keeps the two boxes equal, since a run reads only the first. The other box's signal
        // calls back with the roles swapped, finds the states already equal and emits nothing
        // more, so the exchange ends there.
        other->setChecked(clicked->isChecked());
    } catch (...) {
        // Lowered on an error too; left raised, it would make the boxes ignore later clicks.
        refusing_ = false;
        LastErr.ShowError(QStringLiteral("Ошибка"), true);
    }
}

// ---------------------------------------------------------------- a run

void TNORFrame::btnStartClick()
{
    // One button starts and stops, and running_ tells which press this is. The stopping press can
    // arrive while the starting one is still inside runOnActiveTab, with events being handled
    // during its waits.
    running_ = !running_;
    if (!running_) { // the second press: the run ends through the failure path of the first
        try {
            // Only asks the engine to stop. The button, the list and the message are put right by
            // the first press as its call unwinds.
            current_->Stop(1);
        } catch (...) {
            LastErr.ShowError(QStringLiteral("Ошибка"), true);
        }
        return;
    }
    try {
        // startRun reads the channels and selects the engine, so it comes before the values are
        // handed over. The start tab is remembered before runOnActiveTab, which may switch to a
        // calibration tab.
        startRun();
        handProtocolValues();
        startTab_ = pgMain->currentWidget();
        runOnActiveTab();
    } catch (...) {
        running_ = false;
        // An error while stopping is dropped, so that the failure shown to the operator is the one
        // that ended the run.
        try {
            current_->Stop(1);
        } catch (...) {
        }
        // The operator reads the error beside the readings that led to it.
        refreshDisplays();
        showFailure();
        // The controls are restored before ProcedureFinished, so the form can be used again even
        // if that call raises.
        btnStart->setText(QStringLiteral("Старт"));
        btnStart->setEnabled(true);
        cbChannels->setEnabled(true);
        try {
            // Code 0 means an interrupted run: it empties the bar and tells the operator.
            ProcedureFinished(0);
        } catch (...) {
            LastErr.ShowError(QStringLiteral("Ошибка"), true);
        }
    }
}

// The text of the failure being handled in the error box; the error object forgets it, so a
// later box never shows it again.
void TNORFrame::showFailure()
{
    // Taken before LastErr is cleared, and it must run inside a catch block, where there is a
    // current exception. A missing or empty text gives neither sound nor box.
    const auto text = CurrentExceptionText();
    LastErr.Clear();
    if (text && !text->empty())
        dialogs().beep(DialogService::Sound::Error);
    if (text && !text->empty())
        dialogs().messageBox(this, QString::fromStdString(*text), QStringLiteral("Ошибка"), DialogService::Icon::Error,
                             DialogService::Ok);
}

void TNORFrame::startRun()
{
    // The workspace can run without a manager or without either log frame; each is cleared if
    // present.
    if (manager_) {
        if (TMBMFrame* zeb = manager_->MBMFrameZEB())
            zeb->ClearLog();
        if (TMBMFrame* nor = manager_->MBMFrameNOR())
            nor->ClearLog();
    }
    lblStatus->clear();
    btnStart->setText(QStringLiteral("Стоп"));
    pb->setValue(0);
    // The channels must not change under a running verification of one channel or a pair. Targets
    // 3 and 4 enable the list again below, where it selects the pair on display.
    cbChannels->setEnabled(false);
    // Brings channelA_ and channelB_ in line with the list before they are passed to the engine
    // below; the list may have been refilled without a choice by the operator.
    cbChannelsChange();
    switch (FTargetGoal) {
    case 1:
        current_ = procedures_[kOne].get();
        break;
    case 2:
        current_ = procedures_[kPair].get();
        break;
    case 3:
    case 4:
        current_ = procedures_[kAll].get();
        cbChannels->setEnabled(true);
        break;
    default:
        break;
    }
    current_->SetFirstChannel(channelA_);
    current_->SetLastChannel(channelB_);
}

void TNORFrame::handProtocolValues()
{
    // Goes to the engine startRun has just selected, so it must not run earlier.
    TPoverka& p = *current_;
    p.SetPoverkaType(cbPoverkaType->currentText());
    p.SetDate(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
    p.SetPoveritel(cbPoveritel->currentText());
    // The workplace number comes from the bench settings, with "1" when the entry is absent.
    p.SetWorkPlace(TBenchIni().ReadString(QStringLiteral("Settings"), QStringLiteral("PlaceNumber"), QStringLiteral("1")));
    p.SetSensor(cbSensorW->currentText() == QStringLiteral("Pt100") ? 1 : 2);
    p.SetW100(std::uint8_t(cbW100W->currentIndex()));
    // These three pass item indices, not pressures or currents: the starting items "1,60", "4" and
    // "20" become 7, 1 and 1.
    p.SetMaxPressure(std::uint8_t(cbMaxPressW->currentIndex()));
    p.SetMinCurrent(std::uint8_t(cbMinCurW->currentIndex()));
    p.SetMaxCurrent(std::uint8_t(cbMaxCurW->currentIndex()));
    // Reading one box is enough because calibrateBoxClicked keeps both equal.
    p.SetIsCalibrate(cbIsCalibrateW1->isChecked() ? 1 : 0);
    p.SetPressDogA(std::uint8_t(cbPressDogWA->currentIndex()));
    p.SetPressDogB(std::uint8_t(cbPressDogWB->currentIndex()));
    // The typed numbers can raise. That stops the start before a measuring method is called,
    // although the values above have already been stored in the engine.
    p.SetFrequency(integerOf(editFreqW));
    p.SetImpulseCount(integerOf(editImpNumW));
    p.SetKp(realOf(editKpW));
}

void TNORFrame::runOnActiveTab()
{
    // Held in a local because prepareCalibration may change the current tab, and the choice of
    // method must follow the tab on which Start was pressed.
    QWidget* tab = pgMain->currentWidget();
    if (tab == tsW) {
        moveVerifierToEnd();
        prepareCalibration(false);
        current_->MeasureWarm();
    } else if (tab == tsT) {
        // Old results are overwritten with zeros so they cannot pass for those of the new run.
        clearLabels(tLabels_, QStringLiteral("000.00"), 3);
        prepareCalibration(false);
        current_->MeasureTemperature();
    } else if (tab == tsV) {
        clearLabels(vLabels_, QStringLiteral("00.00"), 1);
        current_->MeasureConsumption();
    } else if (tab == tsP) {
        clearLabels(pLabels_, QStringLiteral("00.00"), 3);
        prepareCalibration(true);
        current_->MeasurePressure();
    } else if (tab == tsCT) {
        // A calibration started from its own tab keeps the check box as it is and has no
        // verification after it.
        current_->CalibrateTemperature();
    } else if (tab == tsCP) {
        current_->CalibratePressure();
    }
}

// Only prepares the view: the calibration itself is ordered through SetIsCalibrate. The frame's
// check run is switched off because the verification that follows measures the channels anyway.
void TNORFrame::prepareCalibration(bool pressure)
{
    if (!cbIsCalibrateW1->isChecked())
        return;
    if (pressure) {
        frameP->cbCheck->setChecked(false);
        pgMain->setCurrentWidget(tsCP);
    } else {
        frameT->cbCheck->setChecked(false);
        pgMain->setCurrentWidget(tsCT);
    }
}

void TNORFrame::moveVerifierToEnd()
{
    const QString name = cbPoveritel->currentText();
    // Runs from the end, since removing an item shifts those behind it. The comparison ignores
    // case: with "a", "b" in the list and "A" typed, the list becomes "b", "A", so a name is
    // listed once in its latest spelling.
    for (int i = cbPoveritel->count() - 1; i >= 0; --i)
        if (cbPoveritel->itemText(i).compare(name, Qt::CaseInsensitive) == 0)
            cbPoveritel->removeItem(i);
    cbPoveritel->addItem(name);
    cbPoveritel->setCurrentIndex(cbPoveritel->count() - 1);
}

void TNORFrame::statusText(const QString& text)
{
    lblStatus->setText(text);
    // Rereads the list with every message, which both updates the shown values during the run and
    // follows a change of the displayed pair.
    cbChannelsChange();
    // The number of messages is not known ahead, so the bar wraps: 198 goes to 199, and 199 goes
    // to 0. The full value 200 is left for a finished run.
    pb->setValue(pb->value() + 1 >= kProgressMax ? 0 : pb->value() + 1);
}

// A calibration that runs before a verification (codes 2 and 3 of a run started on the heat,
// temperature or pressure tab) hands over to it: only the start tab comes back. Every other
// code ends the run, whichever tab the operator is looking at, so no verdict is lost and Start
// never stays on "Стоп".
void TNORFrame::ProcedureFinished(std::uint8_t code)
{
    // Done first, so the final values are on the form while a message box is open.
    refreshDisplays();
    if (code == 0) {
        // Nothing was completed: a full bar would say otherwise.
        pb->setValue(0);
        dialogs().beep(DialogService::Sound::Plain);
        dialogs().showMessage(QStringLiteral("Поверка прервана"));
        lblStatus->setText(QStringLiteral("Поверка прервана"));
        btnStart->setText(QStringLiteral("Старт"));
        btnStart->setEnabled(true);
        cbChannels->setEnabled(true);
        running_ = false;
        return;
    }
    pb->setValue(kProgressMax);
    // Code 2 is a finished temperature calibration, code 3 a finished pressure calibration.
    const bool calibration = code == 2 || code == 3;
    const bool beforeVerification = startTab_ == tsW || startTab_ == tsT || startTab_ == tsP;
    // Returns without endRun: running_ stays true and the button keeps its stop role, because the
    // same engine goes on with the verification.
    if (calibration && beforeVerification) {
        pgMain->setCurrentWidget(startTab_);
        return;
    }
    // A code without a text still ends the run; endRun then leaves out the message.
    QString text;
    switch (code) {
    case 4: text = QStringLiteral("Поверка каналов температуры закончена"); break;
    case 5: text = QStringLiteral("Поверка каналов расхода закончена"); break;
    case 6: text = QStringLiteral("Поверка каналов давления закончена"); break;
    case 7: text = QStringLiteral("Поверка тепла закончена"); break;
    case 2: text = QStringLiteral("Калибровка каналов температуры закончена"); break;
    case 3: text = QStringLiteral("Калибровка каналов давления закончена"); break;
    default: break;
    }
    // startTab_ is empty until the first start, so it is tested before use.
    if (startTab_ && pgMain->currentWidget() != startTab_)
        pgMain->setCurrentWidget(startTab_);
    endRun(text);
    // Raised after endRun, so the controls are already free when the error goes up. The result
    // counts only with the check box ticked, since without it no check run was made.
    if (code == 2 && frameT->CheckError() != 0 && frameT->cbCheck->isChecked())
        LastErr.Raise("Погрешность в канале температуры превышает допустимую.");
    if (code == 3 && frameP->CheckError() != 0 && frameP->cbCheck->isChecked())
        LastErr.Raise("Погрешность в канале давления превышает допустимую.");
}

void TNORFrame::endRun(const QString& text)
{
    dialogs().beep(DialogService::Sound::Plain);
    // An empty text means a code without a message, but the controls are restored all the same.
    if (!text.isEmpty())
        dialogs().showMessage(text);
    lblStatus->setText(QStringLiteral("готов"));
    btnStart->setText(QStringLiteral("Старт"));
    btnStart->setEnabled(true);
    cbChannels->setEnabled(true);
    running_ = false;
}

// ---------------------------------------------------------------- result displays

void TNORFrame::clearLabels(std::array<TResultLabels, 2>& labels, const QString& text, int points)
{
    // POINTS must not exceed the rows built for the tab: three for temperature and pressure, one
    // for flow.
    for (TResultLabels& l : labels)
        for (int point = 0; point < points; ++point)
            for (QLabel* label : l.points[std::size_t(point)])
                label->setText(text);
}

void TNORFrame::showPoints(std::array<TResultLabels, 2>& labels, int points, bool pressure)
{
    const TPoverkaResults& results = current_->Results();
    const std::array<int, 2> channels{channelA_, channelB_};
    for (std::size_t side = 0; side < 2; ++side) {
        // A channel outside the range, such as 0 from an incomplete list item, is skipped and its
        // labels keep their text.
        if (channels[side] < 1 || channels[side] > kPoverkaChannels)
            continue;
        for (int point = 0; point < points; ++point) {
            const TPointTexts t = results.PointTexts(channels[side], point);
            auto& row = labels[side].points[std::size_t(point)];
            // Flow is recognised by its single point, so showPoints with one point and no pressure
            // flag picks the volume texts. A temperature tab with one point would be misread.
            const bool flow = points == 1;
            row[0]->setText(pressure ? t.Po : flow ? t.Vo : t.To);
            row[1]->setText(pressure ? t.P : flow ? t.V : t.T);
            row[2]->setText(pressure ? t.PP : flow ? t.VP : t.TP);
        }
    }
}

void TNORFrame::showCorrections(std::array<TResultLabels, 2>& labels, bool pressure, bool quadratic)
{
    // Reads the results of current_, so a change of engine changes what is shown at the next
    // refresh.
    const TPoverkaResults& results = current_->Results();
    const std::array<int, 2> channels{channelA_, channelB_};
    for (std::size_t side = 0; side < 2; ++side) {
        if (channels[side] < 1 || channels[side] > kPoverkaChannels)
            continue;
        const TCorrectionTexts t = pressure ? results.PressureCorrectionTexts(channels[side])
                                            : results.TemperatureCorrectionTexts(channels[side]);
        labels[side].corrections[0]->setText(t.add);
        labels[side].corrections[1]->setText(t.mul);
        // The third label is emptied and not skipped, which removes a value left by another device
        // version.
        labels[side].corrections[2]->setText(quadratic ? t.quad : QString());
    }
}

void TNORFrame::refreshDisplays()
{
    // Redraws both sides of the result tabs and frames from the current engine and channel pair.
    // It is called for each status message, so it must stay cheap and start nothing.
    showPoints(tLabels_, 3, false);
    showCorrections(tLabels_, false, FVersionID == 11 || FVersionID == 12);
    showPoints(vLabels_, 1, false);
    showPoints(pLabels_, 3, true);
    showCorrections(pLabels_, true, FVersionID == 11);
    // Channels are set before ShowResults, which displays them. In frameT the same two values also
    // choose the module and the channels of a calibration with goal 1 or 2, so this is more than a
    // display setting.
    frameT->SetChannelA(channelA_);
    frameT->SetChannelB(channelB_);
    frameP->SetChannelA(channelA_);
    frameP->SetChannelB(channelB_);
    frameT->ShowResults();
    frameP->ShowResults();
}

} // namespace brenmo::zeb
