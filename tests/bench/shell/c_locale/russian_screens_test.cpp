// Qt's own texts speak Russian like the program's screens on a system that runs in no language
// at all: this program runs with LANG=C and LC_ALL=C. The boxes and the file dialog are the
// program's real ones, answered from a timer while they are shown.

#include "bench/shell/modal_dialogs.h"
#include "bench/shell/qt_translations.h"
#include "bench/shell/screen_locale.h"
#include "platform/qt/widgets/qt_dialog_service.h"
#include "tests/bench/support/test_app.h"
#include "tests/support/test_waits.h"

#include <QAbstractButton>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLocale>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace brenmo;
using namespace brenmo::zeb;

namespace {

// Runs LOOK on the modal window each 20 ms until it returns true (it closes the window then);
// past the bound of every event wait the window is closed, so the test fails instead of
// hanging in the modal loop.
class ModalWatcher {
public:
    explicit ModalWatcher(std::function<bool(QWidget&)> look) : look_(std::move(look))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start(20);
    }
    bool looked() const { return looked_; }

private:
    void tick()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (look_(*modal)) {
            looked_ = true;
            timer_.stop();
        } else if (deadline_.hasExpired()) {
            timer_.stop();
            modal->close();
        }
    }

    std::function<bool(QWidget&)> look_;
    QTimer timer_;
    QDeadlineTimer deadline_{brenmo::testing::kEventWait};
    bool looked_ = false;
};

class RussianScreens : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testing_support::ensureApp();
        ASSERT_NE(QLocale::system().language(), QLocale::Russian) << "the test must run with LANG=C";
        ASSERT_TRUE(InstallProgramQtTranslations()) << "qt6-translations-l10n is not installed";
        InstallScreenLocale();
    }
};

} // namespace

TEST_F(RussianScreens, AnAbortRetryBoxHasRussianButtons)
{
    QtDialogService service;
    QStringList texts;
    ModalWatcher watcher([&](QWidget& modal) {
        auto* box = qobject_cast<QMessageBox*>(&modal);
        if (!box)
            return false;
        texts << box->button(QMessageBox::Abort)->text() << box->button(QMessageBox::Retry)->text();
        box->button(QMessageBox::Retry)->click();
        return true;
    });
    const auto answer = service.messageBox(nullptr, QStringLiteral("Повторить поиск?"), QStringLiteral("Ошибка"),
                                           DialogService::Icon::Error, DialogService::Abort | DialogService::Retry);
    ASSERT_TRUE(watcher.looked());
    EXPECT_EQ(answer, DialogService::Retry);
    EXPECT_EQ(texts, QStringList({"Прервать", "Повторить"}));
}

TEST_F(RussianScreens, TheFileDialogSpeaksRussianAndWritesRussianDates)
{
    QTemporaryDir folder;
    QFile report(folder.filePath(QStringLiteral("505.xls")));
    ASSERT_TRUE(report.open(QIODevice::WriteOnly));
    report.write("report", 6);
    report.flush(); // a later write would stamp the file anew
    const QDateTime written(QDate(2026, 12, 18), QTime(10, 15));
    ASSERT_TRUE(report.setFileTime(written, QFileDevice::FileModificationTime));
    report.close();

    QStringList labels, headers;
    QString date, size;
    ModalWatcher watcher([&](QWidget& modal) {
        auto* dialog = qobject_cast<QFileDialog*>(&modal);
        if (!dialog)
            return false;
        QAbstractProxyModel* proxy = dialog->proxyModel();
        auto* files = proxy ? qobject_cast<QFileSystemModel*>(proxy->sourceModel()) : nullptr;
        if (!files)
            return false;
        // The model reads the folder on a thread of its own: wait for the file's row.
        const QModelIndex row = proxy->mapFromSource(files->index(report.fileName()));
        date = row.siblingAtColumn(3).data().toString();
        if (date.isEmpty())
            return false;
        size = row.siblingAtColumn(1).data().toString();
        for (auto label : {QFileDialog::LookIn, QFileDialog::FileName, QFileDialog::FileType, QFileDialog::Reject})
            labels << dialog->labelText(label);
        for (int column = 0; column < 4; ++column)
            headers << proxy->headerData(column, Qt::Horizontal).toString();
        dialog->reject();
        return true;
    });
    EXPECT_TRUE(ChooseOpenFile(nullptr, folder.path(), QStringLiteral("Все файлы Microsoft Excel (*.xls)")).isEmpty());
    ASSERT_TRUE(watcher.looked());
    EXPECT_EQ(labels, QStringList({"Перейти к:", "&Имя файла:", "Типы файлов:", "Отмена"})) << labels.join('|').toStdString();
    EXPECT_EQ(headers, QStringList({"Имя", "Размер", "Тип", "Дата изменения"})) << headers.join('|').toStdString();
    EXPECT_EQ(date, "18.12.2026 10:15") << date.toStdString();
    EXPECT_EQ(size, "6 байты") << size.toStdString();
}
